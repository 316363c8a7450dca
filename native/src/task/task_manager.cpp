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

namespace lomira {

Result<LoadedTasks> load_task_file(const fs::path& file_path) {
  struct stat st;
  if (::stat(file_path.c_str(), &st) != 0 && errno == ENOENT) return LoadedTasks{};
  ReadFileError err{};
  auto text = read_whole_file(file_path, &err);
  if (!text)
    return fail(std::string(err.failed_open ? "Failed to open commands.json: " : "Failed to read commands.json: ") +
                text.error());
  if (!is_valid_utf8(*text)) return fail("Failed to read commands.json: stream did not contain valid UTF-8");
  auto tasks = tasks_from_text(*text);
  if (!tasks) return LoadedTasks{{}, true};
  return LoadedTasks{std::move(tasks).value(), false};
}

Status save_tasks(const fs::path& file_path, const std::vector<Task>& tasks) {
  auto text = tasks_to_file_text(tasks);
  if (!text) return fail("Failed to serialize tasks: " + text.error());

  if (auto failed = replace_file(file_path, *text))
    return fail((failed->failed_open ? "Failed to open commands.json: " : "Failed to write to commands.json: ") +
                failed->text);
  return ok();
}

std::string task_not_found(const std::string& id) { return "Task with id " + id + " not found"; }

void fill_remaining_count(Schedule& schedule) {
  if (schedule.count && *schedule.count > 0 && !schedule.remaining_count)
    schedule.remaining_count = schedule.count;
}

TaskManager::TaskManager(fs::path file_path, fs::path logs_dir, LoadedTasks loaded, Clock clock)
    : file_path_(std::move(file_path)),
      logs_dir_(std::move(logs_dir)),
      tasks_(std::move(loaded.tasks)),
      clock_(std::move(clock)),
      unreadable_content_(loaded.unreadable_content) {}

std::vector<Task> TaskManager::get_tasks() { return *tasks_.lock(); }

Result<std::string> TaskManager::tasks_compact_text() { return tasks_to_compact_text(*tasks_.lock()); }

std::string TaskManager::next_run_time(const Schedule& schedule) const {
  return calculate_next_run_time(schedule, clock_);
}

std::string TaskManager::fresh_id(const std::vector<Task>& tasks) const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  const std::string base = "task_" + std::to_string(seconds);
  auto taken = [&tasks](const std::string& id) {
    for (const Task& t : tasks)
      if (t.id == id) return true;
    return false;
  };
  std::string id = base;
  for (unsigned n = 2; taken(id); ++n) id = base + "_" + std::to_string(n);
  return id;
}

// A commands.json that could not be parsed at start is copied aside before the first
// save replaces it, so the user's tasks are never silently lost.
Status TaskManager::set_aside_unreadable_file() {
  if (!unreadable_content_) return ok();
  fs::path copy = file_path_;
  copy += ".broken-" + format_local(clock_.now(), clock_.zone, "%Y%m%d-%H%M%S");
  ReadFileError err{};
  auto content = read_whole_file(file_path_, &err);
  if (!content && !(err.failed_open && err.errnum == ENOENT))
    return fail("Failed to open commands.json: could not keep a copy of the unreadable file: " + content.error());
  if (content) {
    if (auto failed = replace_file(copy, *content))
      return fail("Failed to open commands.json: could not keep a copy of the unreadable file: " + failed->text);
    std::cerr << "[警告] commands.json 无法解析，原文件已另存为: " << copy.string() << std::endl;
  }
  unreadable_content_ = false;
  return ok();
}

Status TaskManager::save(const std::vector<Task>& tasks) {
  if (auto set_aside = set_aside_unreadable_file(); !set_aside) return set_aside;
  return save_tasks(file_path_, tasks);
}

Result<Task> TaskManager::add_task(Task task) {
  if (task.last_run_time.empty()) task.last_run_time = local_time_text(clock_);
  task.next_run_time = next_run_time(task.schedule);
  fill_remaining_count(task.schedule);

  auto list = tasks_.lock();
  if (task.id.empty()) task.id = fresh_id(*list);
  list->push_back(task);
  if (auto saved = save(*list); !saved) return fail(saved.error());
  return task;
}

static Task* find_task(std::vector<Task>& tasks, const std::string& id) {
  for (Task& t : tasks)
    if (t.id == id) return &t;
  return nullptr;
}

Result<Task> TaskManager::update_task(const std::string& id, Task task) {
  auto list = tasks_.lock();
  Task* found = find_task(*list, id);
  if (!found) return fail(task_not_found(id));
  task.id = id;
  task.next_run_time = next_run_time(task.schedule);
  fill_remaining_count(task.schedule);
  *found = task;
  if (auto saved = save(*list); !saved) return fail(saved.error());
  return task;
}

Result<Task> TaskManager::toggle_task_status(const std::string& id) {
  auto list = tasks_.lock();
  Task* found = find_task(*list, id);
  if (!found) return fail(task_not_found(id));
  found->status = found->status == kStatusEnabled ? kStatusDisabled : kStatusEnabled;
  found->next_run_time = next_run_time(found->schedule);
  Task stored = *found;
  if (auto saved = save(*list); !saved) return fail(saved.error());
  return stored;
}

Status TaskManager::delete_task(const std::string& id) {
  auto list = tasks_.lock();
  auto it = std::find_if(list->begin(), list->end(), [&id](const Task& t) { return t.id == id; });
  if (it == list->end()) return fail(task_not_found(id));
  list->erase(it);
  if (auto saved = save(*list); !saved) return saved;

  // An id that can't name a file in the logs folder never had a log file there.
  auto log_path = task_log_path(logs_dir_, id);
  if (!log_path) return ok();
  if (::unlink(log_path->c_str()) != 0 && errno != ENOENT)
    return fail("Failed to delete log file: " + sys_error(errno));
  return ok();
}

}  // namespace lomira
