#include "exec/task_runner.h"

#include <optional>
#include <string_view>
#include <utility>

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
  LOMIRA_TRY(auto log_path, task_log_path(logs_dir, task.id));
  if (task.terminal_mode) {
    // The stop runs in a terminal window's shell; tee copies its output into the log.
    launch.command = launch.script + " | tee -a " + quote_for_shell(log_path.string());
  } else {
    launch.command = launch.script + " >> '" + log_path.string() + "' 2>&1";
    launch.log_path = std::move(log_path);
  }
  return launch;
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

// Runs or stops the first task with `id`: `change` gives what the stored task becomes, or the
// error that stops the command before anything happens.
//
// The stored task changes only with a start that went well. A background run's log is
// opened before the save, so the usual failures (the log's folder or file) touch nothing;
// if the start itself fails after the save, the task is put back as it was and saved again.
// The executor's answer is the command's.
template <class Change>
Result<std::string> run_or_stop(Guarded<TaskManager>& store, const std::string& id, bool stop, Change change) {
  auto manager = store.lock();
  Launch launch;
  std::optional<PreparedRun> prepared;
  std::size_t index = 0;
  Task before;
  {
    auto list = manager->tasks().lock();
    Task* task = find_first(*list, id);
    if (!task) return fail(task_not_found(id));
    LOMIRA_TRY(Task changed, change(*task, *manager));
    const std::string& script = stop ? *task->terminate_command : task->command;
    LOMIRA_TRY(launch, plan(*task, script, stop, manager->logs_dir()));
    // The executor gets the script and the log file apart, so no id or path can change what
    // is run or where its output goes.
    if (launch.log_path) {
      LOMIRA_TRY(auto opened, prepare_logged(launch.command, launch.script, *launch.log_path, manager->clock()));
      prepared.emplace(std::move(opened));
    }

    index = static_cast<std::size_t>(task - list->data());
    before = std::exchange(*task, std::move(changed));
    LOMIRA_TRY_STATUS(manager->save(*list));
  }
  auto started = prepared ? prepared->start()
                          : execute_command(launch.command, launch.terminal_mode, launch.use_powershell, manager->clock());
  if (!started) {
    // The store lock was held all along, so the task is still at its place.
    auto list = manager->tasks().lock();
    (*list)[index] = std::move(before);
    (void)manager->save(*list);  // failing, the file keeps the stamps until the next save
  }
  return started;
}

}  // namespace

Result<std::string> execute_task(Guarded<TaskManager>& store, const std::string& id) {
  return run_or_stop(store, id, false, [](const Task& task, TaskManager& manager) -> Result<Task> {
    Task run = task;
    run.last_run_time = local_time_text(manager.clock());
    run.next_run_time = manager.next_run_time(run.schedule);
    run.is_running = true;
    count_down(run);
    return run;
  });
}

Result<std::string> terminate_task(Guarded<TaskManager>& store, const std::string& id) {
  return run_or_stop(store, id, true, [&id](const Task& task, TaskManager&) -> Result<Task> {
    if (!task.terminate_command) return fail("Task with id " + id + " has no terminate command");
    Task stopped = task;
    stopped.is_running = false;
    return stopped;
  });
}

}  // namespace lomira
