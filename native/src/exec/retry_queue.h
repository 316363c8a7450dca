#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "exec/run_history.h"
#include "task/task_manager.h"

namespace lomira {

// Scheduled runs that failed (or hit their time limit), waiting for another attempt as their
// task's `retries` ask: each attempt `delay_sec` after the end of the one before, at most
// `count` of them, none after one that succeeds. Runs' ends come in from any thread; the
// scheduler's pass does the rest, holding the store lock.
class RetryQueue {
 public:
  // A run ended at `at` (on the scheduler's clock); whether it concerns retries (a scheduled
  // run or an attempt). Any thread.
  bool ended(const std::string& task_id, const RunRecord& run, SysTime at);
  // The ends since the last call, with the store lock held: a failed scheduled run of a task
  // with retries gets its first attempt due; a failed attempt gets the next one, while any
  // are left; any other end ends its task's retries.
  void settle(const TaskManager& store);
  // The task's next occurrence has come: what was left of its retries is dropped.
  void drop(const std::string& task_id);
  // The tasks whose attempt is due at `now`; each is then under way until its end comes in.
  std::vector<std::string> take_due(std::chrono::sys_seconds now);
  // When the next attempt is due.
  std::optional<std::chrono::sys_seconds> earliest() const;

 private:
  struct Ended {
    std::string task_id;
    bool attempt;  // a retry, not the scheduled run itself
    bool failed;
    SysTime at;
  };
  struct Pending {
    std::uint32_t attempts_made = 0;
    std::optional<std::chrono::sys_seconds> due;  // none while an attempt is under way
  };

  mutable std::mutex mutex_;
  std::vector<Ended> ended_;
  std::map<std::string, Pending, std::less<>> pending_;
};

}  // namespace lomira
