#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "task/scheduler.h"
#include "task/task.h"

namespace lomira {

namespace fs = std::filesystem;

// What loading commands.json found. A file that is not a task array loads as an empty
// list; `unreadable_content` then remembers that the file must be set aside before the
// first save replaces it.
struct LoadedTasks {
  std::vector<Task> tasks;
  bool unreadable_content = false;
};

// Loads commands.json: a missing file is an empty list; a file that can't be opened or
// read (or is not UTF-8, or not a regular file) is an error ("Failed to open commands.json", "Failed to read
// commands.json").
Result<LoadedTasks> load_task_file(const fs::path& file_path);

// Replaces commands.json whole through replace_file, so a failed save or a crash never
// leaves a half-written file. The old file's permissions are kept, and a symbolic link
// stays a link to the new content.
Status save_tasks(const fs::path& file_path, const std::vector<Task>& tasks);

// The task store, the one owner of the task list. It is reached only through the store lock
// (Guarded<TaskManager>), which a command holds across its whole operation, the save included.
class TaskManager {
 public:
  TaskManager(fs::path file_path, fs::path logs_dir, LoadedTasks loaded, Clock clock);

  // Every operation below is called with the store lock held.
  std::vector<Task> get_tasks();
  std::vector<std::string> task_ids() const;
  // Whether a task is switched on: the scheduler then has something to wait for.
  bool has_enabled_task() const;
  // The list as get_tasks answers the page with it, written without copying the list.
  Result<std::string> tasks_compact_text(const TaskExtras& extras = {});
  // Adding or updating refuses a task whose run options check_run_options refuses.
  Result<Task> add_task(Task task);
  Result<Task> update_task(const std::string& id, Task task);
  Result<Task> toggle_task_status(const std::string& id);
  Status delete_task(const std::string& id);

  // The next run the store gives a task with this schedule when it is saved now.
  std::string preview_next_run(const Schedule& schedule) const { return next_run_time(schedule); }

  // The first task with `id`, or null; valid until the list next changes.
  const Task* find_task(const std::string& id) const;

  // What a start of a task's script records in the task.
  enum class Start {
    run,   // last and next run, running; a scheduled run also one counted run less, and the
           // task disabled after its last one
    retry,  // last run and running; the next run and the counts stay the occurrence's
    stop,   // no longer running
  };
  // Records a start in the first task with `id`, saves the list and calls `start`. The
  // stored task changes only with a start that went well: if `start` fails, the task is put
  // back as it was and saved again (that save failing, the file keeps the change until the
  // next save). A failed first save starts nothing; the change then stays in memory for the
  // next save, as with the other operations. The answer is `start`'s.
  // A run started by hand counts its next run from now and leaves the counts alone; a
  // scheduled run stores `next_run`, the first occurrence after the one it runs, and uses up
  // one counted run.
  Result<std::string> record_start(const std::string& id, Start start_kind,
                                   const std::function<Result<std::string>()>& start,
                                   std::optional<std::chrono::sys_seconds> next_run = std::nullopt);

  // The scheduler's decisions over the list as it is now (see plan_scheduler_pass).
  SchedulePlan plan_scheduler_pass(const SchedulerInputs& inputs) const;
  // Carries out the decisions that move a next run or switch a task off without running it
  // (reschedule, skip_running, disable), with one save when anything changed. Runs go
  // through record_start.
  Status apply_schedule_changes(const std::vector<ScheduleDecision>& decisions);

  // Called after every change of the list is saved (or its save failed), with the store lock
  // held: it must not block or take the store lock.
  void on_change(std::function<void()> listener) { on_change_ = std::move(listener); }

  // A task of an exchange file added as a new task: a fresh id, its last run now, its next
  // run from its schedule and a requested count with all its runs left. Like add_task, the
  // task stays in the list when the save fails; `saved` says how the save went.
  struct Imported {
    Task task;
    Status saved;
  };
  Imported import_task(Task task);

  // The log file of a task (see task_log_path), whether the list holds the id or not.
  Result<fs::path> log_path(const std::string& id) const;

  const fs::path& file_path() const { return file_path_; }
  const Clock& clock() const { return clock_; }

 private:
  Task* find(const std::string& id);
  Status save();
  Status set_aside_unreadable_file();
  std::string next_run_time(const Schedule& schedule) const;
  // "task_{seconds}", or "task_{seconds}_{n}" when an id of the list already has that text.
  std::string fresh_id() const;

  fs::path file_path_;
  fs::path logs_dir_;
  std::vector<Task> tasks_;
  Clock clock_;
  bool unreadable_content_ = false;
  std::function<void()> on_change_;
};

std::string task_not_found(const std::string& id);

// A requested count with no runs left recorded starts with all of them left.
void fill_remaining_count(Schedule& schedule);

}  // namespace lomira
