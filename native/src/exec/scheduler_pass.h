#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "exec/retry_queue.h"
#include "exec/task_runner.h"
#include "task/scheduler.h"
#include "task/task_manager.h"

namespace lomira {

// What one scheduler pass did, for the pages' console and the tests.
struct SchedulerPassReport {
  struct Entry {
    ScheduleDecision decision;
    std::string result;  // a run's answer, or its error text
    bool failed = false;
  };
  std::string time;  // the pass's local time text
  std::vector<Entry> entries;
  std::optional<std::string> save_error;  // the next-run changes could not be saved
  std::optional<std::chrono::sys_seconds> wake_at;
};

// The scheduler's memory between passes: what spacing catch-up runs needs, and the retries
// of failed scheduled runs (whose ends the caller hands to `retries`).
struct SchedulerMemory {
  std::optional<std::chrono::sys_seconds> last_catch_up;
  RetryQueue retries;
};

// One pass: under the store lock, decides (plan_scheduler_pass) and carries the decisions
// out in the same hold of the lock, so nothing can change the list in between. A run that
// fails to start still moves its task's next run on: its occurrence was tried once. An
// occurrence that comes drops what was left of its task's retries; then the attempts due
// run (one whose task has a run under way, or that fails to start, ends its retries).
SchedulerPassReport run_scheduler_pass(Guarded<TaskManager>& store, const RunTracking& runs, SchedulerMemory& memory);

}  // namespace lomira
