#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "task/task.h"

namespace lomira {

// How late an occurrence may still run: a wake-up up to this long after a task's next run
// runs it; one further in the past counts as missed.
inline constexpr std::chrono::seconds kDueWindow{60};
// The scheduler never sleeps longer than this, whatever the next runs say.
inline constexpr std::chrono::seconds kLongestWait{60};
// Catch-up runs start at least this far apart, so a morning after a long sleep does not
// start every such task at once.
inline constexpr std::chrono::seconds kCatchUpSpacing{5};

// What a pass of the scheduler does with one enabled task.
struct ScheduleDecision {
  enum class Kind {
    run,           // its occurrence has come: run it, next run the first occurrence after it
    catch_up,      // occurrences were missed and it asks to make them up: run once, next run ahead
    skip_running,  // its occurrence came while a run of it is still under way: next run after it
    reschedule,    // its next run is missing, unreadable or missed: the next one ahead, no run
    disable,       // enabled with no counted runs left: switched off, no run
    no_occurrence, // its time names no hour and minute, so it has no later occurrence: left alone
    retry,         // another attempt of a failed scheduled run: the pass's own, never planned here
  };
  enum class Why { none, missing, unreadable, missed };

  std::string id;
  Kind kind;
  Why why = Why::none;
  std::optional<std::chrono::sys_seconds> occurrence{};  // the stored next run acted on
  std::optional<std::chrono::sys_seconds> next{};        // the next run to store
};

struct SchedulePlan {
  std::vector<ScheduleDecision> decisions;
  // When the next pass is needed: the earliest next run still ahead once the decisions are
  // carried out, or the next catch-up's turn. Nothing when no enabled task has one.
  std::optional<std::chrono::sys_seconds> wake_at{};
};

struct SchedulerInputs {
  std::chrono::sys_seconds now;
  TimeZone zone = nullptr;
  // Whether a background run of the task is under way.
  std::function<bool(const std::string& id)> under_way;
  // When the last catch-up run started, if this process started one.
  std::optional<std::chrono::sys_seconds> last_catch_up{};
};

// Decides one pass over the list. Reads nothing but its inputs; the store carries the
// decisions out under its lock.
//
// One run per occurrence: a task is due when its stored next run has come (and is at most
// kDueWindow old). When it runs, its next run becomes the first occurrence after that
// occurrence, not after "now", and is saved with the run's stamp before the script starts.
// So whatever checks again (a second pass in the same second, a restart a moment later),
// the stored next run is already past the occurrence and it can't run twice.
SchedulePlan plan_scheduler_pass(const std::vector<Task>& tasks, const SchedulerInputs& inputs);

}  // namespace lomira
