/*
 * Keeps the task list in memory and mirrors it to commands.json. Loading turns a missing file into
 * an empty list and an unparsable one into an empty list flagged unreadable. Mutating methods
 * change tasks_ first and then call save(), which copies an unreadable file aside, rewrites the
 * file and then calls the change listener. record_start saves the run stamps before it calls
 * `start` and restores them if `start` fails. Scheduler passes plan over the current list, and
 * only their non-run decisions are applied here, with a single save.
 */
#include "task/task_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "common/files.h"
#include "task/next_run.h"
#include "task/task_log_path.h"
#include "task/task_options.h"

namespace lomira {
namespace {

// The first task with `id`, or null.
template <class Tasks>
auto first_with_id(Tasks& tasks, const std::string& id) -> decltype(tasks.data()) {
  // Only the first match is returned, so a later task with a duplicate id can't be reached by id.
  auto it = std::find_if(tasks.begin(), tasks.end(), [&id](const Task& t) { return t.id == id; });
  // The return type follows tasks.data(), so a const list yields const Task* and a mutable one
  // yields Task*.
  return it == tasks.end() ? nullptr : &*it;
}

void count_down(Task& task) {
  auto& remaining = task.schedule.remaining_count;
  // An absent or zero count is left alone, which also keeps the unsigned value from wrapping below
  // zero.
  if (!remaining || *remaining == 0) return;
  // For example, a remaining count of 1 drops to 0 and an enabled task is disabled, while a
  // disabled task stays disabled.
  if (--*remaining == 0 && task.status == kStatusEnabled) task.status = kStatusDisabled;
}

}  // namespace

Result<LoadedTasks> load_task_file(const fs::path& file_path) {
  struct stat st;
  // Only a stat failure with ENOENT counts as a missing file; other errors fall through, and the
  // read then reports them.
  if (::stat(file_path.c_str(), &st) != 0 && errno == ENOENT) return LoadedTasks{};
  auto text = read_text_file(file_path);
  if (!text) return file_error("commands.json", text.failure());
  auto tasks = tasks_from_text(*text);
  // A parse failure is not an error: the list starts empty and is flagged, so the first save sets
  // the file aside instead of silently overwriting it.
  if (!tasks) return LoadedTasks{{}, true};
  return LoadedTasks{std::move(tasks).value(), false};
}

Status save_tasks(const fs::path& file_path, const std::vector<Task>& tasks) {
  auto text = tasks_to_file_text(tasks);
  if (!text) return fail("Failed to serialize tasks: " + text.error());

  if (auto written = replace_file(file_path, *text); !written) return file_error("commands.json", written.failure());
  return ok();
}

std::string task_not_found(const std::string& id) { return "Task with id " + id + " not found"; }

void fill_remaining_count(Schedule& schedule) {
  // A count that is absent or 0 sets nothing, and a remaining count that is already present is
  // kept; for example, count 3 with no remaining count gives a remaining count of 3.
  if (schedule.count && *schedule.count > 0 && !schedule.remaining_count)
    schedule.remaining_count = schedule.count;
}

TaskManager::TaskManager(fs::path file_path, fs::path logs_dir, LoadedTasks loaded, Clock clock)
    : file_path_(std::move(file_path)),
      logs_dir_(std::move(logs_dir)),
      tasks_(std::move(loaded.tasks)),
      clock_(std::move(clock)),
      unreadable_content_(loaded.unreadable_content) {}

// Returns a copy, so callers can't change the stored list through it.
std::vector<Task> TaskManager::get_tasks() { return tasks_; }

std::vector<std::string> TaskManager::task_ids() const {
  std::vector<std::string> ids;
  ids.reserve(tasks_.size());
  for (const Task& t : tasks_) ids.push_back(t.id);
  return ids;
}

bool TaskManager::has_enabled_task() const {
  return std::any_of(tasks_.begin(), tasks_.end(), [](const Task& t) { return t.status == kStatusEnabled; });
}

Result<std::string> TaskManager::tasks_compact_text(const TaskExtras& extras) {
  return tasks_to_compact_text(tasks_, extras);
}

std::string TaskManager::next_run_time(const Schedule& schedule) const {
  return calculate_next_run_time(schedule, clock_);
}

std::string TaskManager::fresh_id() const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  const std::string base = "task_" + std::to_string(seconds);
  std::string id = base;
  // The suffix starts at 2; for example, if "task_100" is taken, "task_100_2" is tried, then
  // "task_100_3".
  for (unsigned n = 2; find_task(id); ++n) id = base + "_" + std::to_string(n);
  return id;
}

// A commands.json that could not be parsed at start is copied aside before the first
// save replaces it, so the user's tasks are never silently lost.
Status TaskManager::set_aside_unreadable_file() {
  if (!unreadable_content_) return ok();
  fs::path copy = file_path_;
  copy += ".broken-" + format_local(clock_.now(), clock_.zone, "%Y%m%d-%H%M%S");
  auto content = read_whole_file(file_path_);
  // ENOENT means the file has gone since loading, so there is nothing to keep, and the flag is
  // still cleared.
  if (!content && content.failure().cause.errnum != ENOENT)
    return fail("Failed to open commands.json: could not keep a copy of the unreadable file: " +
                content.failure().cause.text);
  if (content) {
    if (auto copied = replace_file(copy, *content); !copied)
      return fail("Failed to open commands.json: could not keep a copy of the unreadable file: " +
                  copied.failure().cause.text);
    std::cerr << "[警告] commands.json 无法解析，原文件已另存为: " << copy.string() << std::endl;
  }
  // The flag is cleared only after the copy is made or the file is found missing, so a failed copy
  // is tried again on the next save.
  unreadable_content_ = false;
  return ok();
}

Status TaskManager::save() {
  Status saved = set_aside_unreadable_file();
  // The list is not written if the set-aside failed, so the unreadable original is not replaced.
  if (saved) saved = save_tasks(file_path_, tasks_);
  // The listener runs whether or not the save succeeded.
  if (on_change_) on_change_();
  return saved;
}

Result<Task> TaskManager::add_task(Task task) {
  LOMIRA_TRY_STATUS(check_run_options(task));
  // A last run time supplied by the caller is kept; only an empty one is stamped with the current
  // time.
  if (task.last_run_time.empty()) task.last_run_time = local_time_text(clock_);
  task.next_run_time = next_run_time(task.schedule);
  fill_remaining_count(task.schedule);

  if (task.id.empty()) task.id = fresh_id();
  // The task is added before saving, so a failed save still leaves it in memory for the next save.
  tasks_.push_back(task);
  LOMIRA_TRY_STATUS(save());
  return task;
}

const Task* TaskManager::find_task(const std::string& id) const { return first_with_id(tasks_, id); }

Task* TaskManager::find(const std::string& id) { return first_with_id(tasks_, id); }

Result<Task> TaskManager::update_task(const std::string& id, Task task) {
  Task* found = find(id);
  if (!found) return fail(task_not_found(id));
  LOMIRA_TRY_STATUS(check_run_options(task));
  // The id from the argument overrides any id in the task body.
  task.id = id;
  task.next_run_time = next_run_time(task.schedule);
  fill_remaining_count(task.schedule);
  *found = task;
  LOMIRA_TRY_STATUS(save());
  return task;
}

Result<Task> TaskManager::toggle_task_status(const std::string& id) {
  Task* found = find(id);
  if (!found) return fail(task_not_found(id));
  found->status = found->status == kStatusEnabled ? kStatusDisabled : kStatusEnabled;
  found->next_run_time = next_run_time(found->schedule);
  Task stored = *found;
  LOMIRA_TRY_STATUS(save());
  return stored;
}

Status TaskManager::delete_task(const std::string& id) {
  auto it = std::find_if(tasks_.begin(), tasks_.end(), [&id](const Task& t) { return t.id == id; });
  if (it == tasks_.end()) return fail(task_not_found(id));
  tasks_.erase(it);
  // The list is saved before the logs are touched; if the save fails, the log files are left in
  // place.
  LOMIRA_TRY_STATUS(save());

  // An id that can't name a file in the logs folder never had a log file there.
  auto path = log_path(id);
  if (!path) return ok();
  // A log that is already missing counts as deleted.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT)
    return fail("Failed to delete log file: " + sys_error(errno));
  // Its run records go with it (a missing file is fine).
  if (auto runs = task_runs_path(logs_dir_, id)) ::unlink(runs->c_str());
  return ok();
}

Result<std::string> TaskManager::record_start(const std::string& id, Start start_kind,
                                              const std::function<Result<std::string>()>& start,
                                              std::optional<std::chrono::sys_seconds> next_run) {
  Task* task = find(id);
  if (!task) return fail(task_not_found(id));
  // This snapshot is what a failed `start` restores.
  Task before = *task;
  if (start_kind == Start::run) {
    task->last_run_time = local_time_text(clock_);
    // A scheduled run stores the occurrence it was given, while a run started by hand recomputes
    // the next run from now.
    task->next_run_time = next_run ? next_run_text(*next_run, clock_.zone) : next_run_time(task->schedule);
    task->is_running = true;
    // Counted runs are the schedule's: a start by hand uses none of them.
    if (next_run) count_down(*task);
  } else if (start_kind == Start::retry) {
    // The occurrence it retries has its stamps and its count already.
    task->last_run_time = local_time_text(clock_);
    task->is_running = true;
  } else {
    task->is_running = false;
  }
  // If this save fails, `start` is never called and the change stays in memory.
  if (auto saved = save(); !saved) return fail(saved.error());
  auto started = start();
  if (!started) {
    // `start` does not reach the store, so `task` still points at the task.
    *task = std::move(before);
    (void)save();  // failing, the file keeps the change until the next save
  }
  return started;
}

SchedulePlan TaskManager::plan_scheduler_pass(const SchedulerInputs& inputs) const {
  return lomira::plan_scheduler_pass(tasks_, inputs);
}

Status TaskManager::apply_schedule_changes(const std::vector<ScheduleDecision>& decisions) {
  using Kind = ScheduleDecision::Kind;
  bool changed = false;
  for (const ScheduleDecision& decision : decisions) {
    Task* task = find(decision.id);
    // Decisions for ids that are no longer in the list are skipped.
    if (!task) continue;
    if (decision.kind == Kind::disable) {
      task->status = kStatusDisabled;
      changed = true;
    } else if ((decision.kind == Kind::reschedule || decision.kind == Kind::skip_running) && decision.next) {
      task->next_run_time = next_run_text(*decision.next, clock_.zone);
      changed = true;
    }
  }
  // Nothing changed, so there is no save and the listener is not called.
  if (!changed) return ok();
  return save();
}

TaskManager::Imported TaskManager::import_task(Task task) {
  // Any id in the exchange file is always discarded.
  task.id = fresh_id();
  task.last_run_time = local_time_text(clock_);
  task.next_run_time = next_run_time(task.schedule);
  fill_remaining_count(task.schedule);
  tasks_.push_back(task);
  // The task is returned even when the save fails.
  return {std::move(task), save()};
}

Result<fs::path> TaskManager::log_path(const std::string& id) const { return task_log_path(logs_dir_, id); }

}  // namespace lomira
