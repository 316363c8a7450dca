#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/guarded.h"
#include "common/result.h"
#include "exec/run_history.h"
#include "exec/running_tasks.h"
#include "task/task_manager.h"

namespace lomira {

// Where runs are followed: which tasks have one under way, and the record of every run
// (either may be left out, by a caller that follows none).
struct RunTracking {
  std::shared_ptr<RunningTasks> running;
  std::shared_ptr<RunHistory> history;
  // What a run being ended (its time limit, a stop) gets between SIGTERM and SIGKILL.
  std::chrono::milliseconds kill_grace = kKillGrace;
};

// Runs a task's script, started by hand. Under the store lock the first task with `id` is
// stamped (last and next run, running; its counted runs are the schedule's and stay as they
// are), the list saved and the script started, so the next task command waits until it has
// started. A background run counts as under way until its completion block is logged; every
// run is recorded. The script starts in the task's folder with its environment (run_place);
// a background run leads a process group of its own, ended at the task's time limit. A
// start that fails (a missing folder too) leaves the task as it was. The answer is the
// executor's.
Result<std::string> execute_task(Guarded<TaskManager>& store, const RunTracking& runs, const std::string& id);

// A scheduled run (or the catch-up run of missed ones) of the first task with `id`, the same
// way, by a caller that holds the store lock: the stored next run becomes `next_run`, the
// first occurrence after the one run, and one counted run is used up (the task disabled after
// its last one).
Result<std::string> run_scheduled_task(TaskManager& store, const RunTracking& runs, const std::string& id,
                                       std::chrono::sys_seconds next_run, bool catch_up);

// Another attempt of a scheduled run that failed, by a caller that holds the store lock: the
// same way, stamped as run, with the next run and the counts left to the occurrence.
Result<std::string> run_retry_task(TaskManager& store, const RunTracking& runs, const std::string& id);

// Runs a task's stop script the same way, marking the task as no longer running. A task
// without one is stopped by ending its background runs under way (their process groups get
// SIGTERM, then SIGKILL); with neither, it fails.
Result<std::string> terminate_task(Guarded<TaskManager>& store, const RunTracking& runs, const std::string& id);

}  // namespace lomira
