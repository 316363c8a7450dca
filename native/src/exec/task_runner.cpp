#include "exec/task_runner.h"

#include <memory>
#include <optional>
#include <string_view>

#include "common/white_space.h"
#include "exec/command_executor.h"
#include "exec/run_place.h"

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

Result<Launch> plan(const Task& task, std::string_view script_text, bool stop, const TaskManager& store) {
  Launch launch;
  launch.script = std::string(trim_white_space_end(script_text));
  launch.terminal_mode = task.terminal_mode;
  launch.use_powershell = task.windows_use_powershell;
  if (task.terminal_mode && !stop) {
    launch.command = launch.script;
    return launch;
  }
  LOMIRA_TRY(auto log_path, store.log_path(task.id));
  if (task.terminal_mode) {
    // The stop runs in a terminal window's shell; tee copies its output into the log.
    launch.command = launch.script + " | tee -a " + quote_for_shell(log_path.string());
  } else {
    launch.command = launch.script + " >> '" + log_path.string() + "' 2>&1";
    launch.log_path = std::move(log_path);
  }
  return launch;
}

// A task without a stop script is stopped by ending its background runs under way.
Result<std::string> stop_runs(TaskManager& manager, const RunTracking& runs, const std::string& id) {
  const std::string no_stop = "Task with id " + id + " has no terminate command";
  if (!runs.running || !runs.running->under_way(id)) return fail(no_stop);
  return manager.record_start(id, TaskManager::Start::stop, [&]() -> Result<std::string> {
    if (!runs.running->stop(id)) return fail(no_stop);
    return std::string("已终止任务的后台运行");
  });
}

// Runs or stops the first task with `id`, with the store lock held. A background run's log
// is opened before the store records the start, so the usual failures (the log's folder or
// file) touch nothing; a start that fails the store takes back (TaskManager::record_start).
// The executor's answer is the command's.
Result<std::string> run_or_stop(TaskManager& manager, const RunTracking& runs, const std::string& id,
                                const std::string& trigger, std::optional<std::chrono::sys_seconds> next_run) {
  const bool stop = trigger == "stop";
  using Start = TaskManager::Start;
  const auto kind = stop ? Start::stop : trigger == "retry" ? Start::retry : Start::run;
  const Task* task = manager.find_task(id);
  if (!task) return fail(task_not_found(id));
  if (stop && !task->terminate_command) return stop_runs(manager, runs, id);
  const std::string& script = stop ? *task->terminate_command : task->command;
  LOMIRA_TRY(const Launch launch, plan(*task, script, stop, manager));
  LOMIRA_TRY(platform::ChildPlace place, run_place(*task));
  std::optional<std::chrono::seconds> time_limit;
  if (task->timeout_sec) time_limit = std::chrono::seconds{*task->timeout_sec};
  // The executor gets the script and the log file apart, so no id or path can change what
  // is run or where its output goes.
  std::optional<PreparedRun> prepared;
  if (launch.log_path) {
    LOMIRA_TRY(auto opened, prepare_logged(launch.command, launch.script, *launch.log_path, manager.clock()));
    prepared.emplace(std::move(opened));
  }
  return manager.record_start(
      id, kind,
      [&]() -> Result<std::string> {
        if (!prepared) {
          auto started = execute_command(launch.command, launch.terminal_mode, launch.use_powershell,
                                         manager.clock(), place);
          // A terminal window's run is on record from its start; its end is the window's.
          if (started && runs.history) runs.history->begin(id, trigger, "terminal", 0, std::nullopt);
          return started;
        }
        // A run of the task (not its stop script) counts as under way until it is logged whole,
        // and can be ended before: at its time limit, or stopped.
        std::shared_ptr<RunControl> control;
        std::shared_ptr<RunningTasks::Run> under_way;
        if (!stop) {
          control = RunControl::create(*launch.log_path, manager.clock(), time_limit, runs.kill_grace);
          if (runs.running) under_way = std::make_shared<RunningTasks::Run>(runs.running->begin(id, control));
        }
        auto record = std::make_shared<std::optional<RunHistory::Handle>>();
        PreparedRun::Hooks hooks{
            [history = runs.history, record, id, trigger, offset = prepared->log_size()](pid_t pid) {
              if (history) *record = history->begin(id, trigger, "background", offset, pid);
            },
            // Holds the history and the under-way mark until the run is logged whole; the mark
            // goes first, so whoever hears of the end (a retry) finds the task free.
            [history = runs.history, record, under_way, control](const platform::ExitStatus& status) mutable {
              under_way.reset();
              if (*record) history->end(**record, status, control ? control->ending() : RunEnding::by_itself);
            }};
        return prepared->start(std::move(hooks), {std::move(place), std::move(control)});
      },
      next_run);
}

}  // namespace

Result<std::string> execute_task(Guarded<TaskManager>& store, const RunTracking& runs, const std::string& id) {
  return run_or_stop(*store.lock(), runs, id, "manual", std::nullopt);
}

Result<std::string> run_scheduled_task(TaskManager& store, const RunTracking& runs, const std::string& id,
                                       std::chrono::sys_seconds next_run, bool catch_up) {
  return run_or_stop(store, runs, id, catch_up ? "catch_up" : "schedule", next_run);
}

Result<std::string> run_retry_task(TaskManager& store, const RunTracking& runs, const std::string& id) {
  return run_or_stop(store, runs, id, "retry", std::nullopt);
}

Result<std::string> terminate_task(Guarded<TaskManager>& store, const RunTracking& runs, const std::string& id) {
  return run_or_stop(*store.lock(), runs, id, "stop", std::nullopt);
}

}  // namespace lomira
