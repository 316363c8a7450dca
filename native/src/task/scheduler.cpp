/*
 * Turns the task list and the current time into one plan: a decision per enabled task about
 * running, catching up, rescheduling or disabling, plus the earliest time the next pass is needed.
 * Tasks whose stored next run is still ahead get no decision and only move the wake time. At most
 * one catch-up run starts per pass.
 */
#include "task/scheduler.h"

#include <algorithm>

#include "task/next_run.h"
#include "task/time_text.h"

namespace lomira {

SchedulePlan plan_scheduler_pass(const std::vector<Task>& tasks, const SchedulerInputs& in) {
  using Kind = ScheduleDecision::Kind;
  using Why = ScheduleDecision::Why;
  SchedulePlan plan;
  auto wake_at = [&plan](std::chrono::sys_seconds at) {
    if (!plan.wake_at || at < *plan.wake_at) plan.wake_at = at;
  };
  // Catch-ups are spaced from the previous one: last at 10:00:00 and now 10:00:03 gives 3 seconds,
  // under 5, so none starts this pass.
  const bool catch_up_allowed = !in.last_catch_up || in.now - *in.last_catch_up >= kCatchUpSpacing;
  bool catch_up_started = false;

  for (const Task& task : tasks) {
    if (task.status != kStatusEnabled) continue;
    const Schedule& schedule = task.schedule;
    if (schedule.remaining_count && *schedule.remaining_count == 0) {
      plan.decisions.push_back({task.id, Kind::disable});
      continue;
    }
    // The first occurrence after `t`, when the schedule names one later than `t`.
    auto after = [&](std::chrono::sys_seconds t) -> std::optional<std::chrono::sys_seconds> {
      const auto next = next_run_after(schedule, t, in.zone);
      // The schedule's rule returns `t` itself when its time names no hour and minute, which ends
      // up as no_occurrence.
      if (next <= t) return std::nullopt;
      return next;
    };
    auto decide = [&](Kind kind, Why why, std::optional<std::chrono::sys_seconds> occurrence,
                      std::optional<std::chrono::sys_seconds> next) {
      if (!next) {
        plan.decisions.push_back({task.id, Kind::no_occurrence, why, occurrence, std::nullopt});
        return;
      }
      plan.decisions.push_back({task.id, kind, why, occurrence, next});
      if (*next > in.now) wake_at(*next);
    };

    const std::optional<std::chrono::sys_seconds> stored =
        task.next_run_time ? parse_time_text(*task.next_run_time, in.zone) : std::nullopt;
    if (!stored) {
      decide(Kind::reschedule, task.next_run_time ? Why::unreadable : Why::missing, std::nullopt, after(in.now));
      continue;
    }
    if (*stored > in.now) {
      wake_at(*stored);
      continue;
    }
    // A stored next run of 10:00:00 is still due at 10:01:00; at 10:01:01 it is missed.
    if (in.now - *stored <= kDueWindow) {
      decide(in.under_way(task.id) ? Kind::skip_running : Kind::run, Why::none, stored, after(*stored));
      continue;
    }
    // Missed. A task that makes its missed occurrences up waits for its turn with its next run
    // left in the past, so a restart before its turn still makes them up.
    if (schedule.catch_up.value_or(false) && !in.under_way(task.id)) {
      if (catch_up_allowed && !catch_up_started) {
        catch_up_started = true;
        decide(Kind::catch_up, Why::missed, stored, after(in.now));
      } else {
        // The wake time is the next turn: five seconds after now when this pass started a catch-up
        // or none was ever started, else five seconds after the last one.
        wake_at((catch_up_started || !in.last_catch_up ? in.now : *in.last_catch_up) + kCatchUpSpacing);
      }
      continue;
    }
    decide(Kind::reschedule, Why::missed, stored, after(in.now));
  }
  return plan;
}

}  // namespace lomira
