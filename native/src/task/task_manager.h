#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/guarded.h"
#include "common/result.h"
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

// The task store. It is reached only through the store lock (Guarded<TaskManager>), and
// the list inside it through its own list lock: always the store lock first, then the list lock.
class TaskManager {
 public:
  TaskManager(fs::path file_path, fs::path logs_dir, LoadedTasks loaded, Clock clock);

  // Every operation below is called with the store lock held.
  std::vector<Task> get_tasks();
  // The list as get_tasks answers the page with it, written without copying the list.
  Result<std::string> tasks_compact_text();
  Result<Task> add_task(Task task);
  Result<Task> update_task(const std::string& id, Task task);
  Result<Task> toggle_task_status(const std::string& id);
  Status delete_task(const std::string& id);

  // For the run, stop, log and import commands, which take the list lock themselves.
  Guarded<std::vector<Task>>& tasks() { return tasks_; }
  // Saves the list (called with the list lock held).
  Status save(const std::vector<Task>& tasks);
  std::string next_run_time(const Schedule& schedule) const;
  // "task_{seconds}", or "task_{seconds}_{n}" when an id of the list already has that text.
  std::string fresh_id(const std::vector<Task>& tasks) const;

  const fs::path& file_path() const { return file_path_; }
  const fs::path& logs_dir() const { return logs_dir_; }
  const Clock& clock() const { return clock_; }

 private:
  Status set_aside_unreadable_file();

  fs::path file_path_;
  fs::path logs_dir_;
  Guarded<std::vector<Task>> tasks_;
  Clock clock_;
  bool unreadable_content_ = false;
};

std::string task_not_found(const std::string& id);

// A requested count with no runs left recorded starts with all of them left.
void fill_remaining_count(Schedule& schedule);

}  // namespace lomira
