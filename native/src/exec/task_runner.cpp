#include "exec/task_runner.h"

#include <optional>
#include <string_view>

#include "common/white_space.h"
#include "exec/command_executor.h"
#include "task/task_log_path.h"

namespace lomira {
namespace {

namespace fs = std::filesystem;

// What a run or a stop hands to the executor.
struct Launch {
  std::string command;  // the full command text
  std::string script;
  std::optional<fs::path> log_path;  // for a background run, which logs to it
  bool terminal_mode = false;
  bool use_powershell = false;
};

// `text` as one word for a POSIX shell: in single quotes, each single quote written '\''.
std::string quote_for_shell(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

Result<Launch> plan(const Task& task, std::string_view script_text, bool stop, const fs::path& logs_dir) {
  Launch launch;
  launch.script = std::string(trim_white_space_end(script_text));
  launch.terminal_mode = task.terminal_mode;
  launch.use_powershell = task.windows_use_powershell;
  if (task.terminal_mode && !stop) {
    launch.command = launch.script;
    return launch;
  }
  auto log_path = task_log_path(logs_dir, task.id);
  if (!log_path) return fail(log_path.error());
  if (task.terminal_mode) {
    // The stop runs in a terminal window's shell; tee copies its output into the log.
    launch.command = launch.script + " | tee -a " + quote_for_shell(log_path->string());
  } else {
    launch.command = launch.script + " >> '" + log_path->string() + "' 2>&1";
    launch.log_path = std::move(log_path).value();
  }
  return launch;
}

// The executor gets the script and the log file apart, so no id or path can change what
// is run or where its output goes.
Result<std::string> start(const Launch& launch, const Clock& clock) {
  if (launch.log_path) return execute_logged(launch.command, launch.script, *launch.log_path, clock);
  return execute_command(launch.command, launch.terminal_mode, launch.use_powershell, clock);
}

Task* find_first(std::vector<Task>& tasks, const std::string& id) {
  for (Task& t : tasks)
    if (t.id == id) return &t;
  return nullptr;
}

void count_down(Task& task) {
  auto& remaining = task.schedule.remaining_count;
  if (!remaining || *remaining == 0) return;
  if (--*remaining == 0 && task.status == kStatusEnabled) task.status = kStatusDisabled;
}

}  // namespace

Result<std::string> execute_task(Guarded<TaskManager>& store, const std::string& id) {
  auto manager = store.lock();
  Launch launch;
  {
    auto list = manager->tasks().lock();
    Task* task = find_first(*list, id);
    if (!task) return fail(task_not_found(id));
    auto planned = plan(*task, task->command, false, manager->logs_dir());
    if (!planned) return fail(planned.error());
    launch = std::move(planned).value();

    task->last_run_time = local_time_text(manager->clock());
    task->next_run_time = manager->next_run_time(task->schedule);
    task->is_running = true;
    count_down(*task);
    if (auto saved = manager->save(*list); !saved) return fail(saved.error());
  }
  return start(launch, manager->clock());
}

Result<std::string> terminate_task(Guarded<TaskManager>& store, const std::string& id) {
  auto manager = store.lock();
  Launch launch;
  {
    auto list = manager->tasks().lock();
    Task* task = find_first(*list, id);
    if (!task) return fail(task_not_found(id));
    Task copy = *task;
    if (!copy.terminate_command) return fail("Task with id " + id + " has no terminate command");
    auto planned = plan(copy, *copy.terminate_command, true, manager->logs_dir());
    if (!planned) return fail(planned.error());
    launch = std::move(planned).value();

    copy.is_running = false;
    *task = std::move(copy);
    if (auto saved = manager->save(*list); !saved) return fail(saved.error());
  }
  return start(launch, manager->clock());
}

}  // namespace lomira
