/*
 * Runs one scheduler pass: under a single hold of the store lock it plans, starts due and catch-up
 * runs, logs skipped ones, saves the next-run changes in one call, then starts the retries that
 * are due, and finally picks the earlier of the plan's wake time and the earliest retry.
 */
#include "exec/scheduler_pass.h"

#include "exec/log_append.h"
#include "exec/task_runner.h"
#include "task/next_run.h"

namespace lomira {

SchedulerPassReport run_scheduler_pass(Guarded<TaskManager>& store, const RunTracking& runs, SchedulerMemory& memory) {
  using Kind = ScheduleDecision::Kind;
  auto manager = store.lock();
  const Clock& clock = manager->clock();
  // Whole seconds, so the plan, the catch-up spacing and the retry times all compare in
  // sys_seconds.
  const auto now = std::chrono::floor<std::chrono::seconds>(clock.now());
  SchedulerPassReport report;
  report.time = local_time_text(clock);

  memory.retries.settle(*manager);
  SchedulePlan plan = manager->plan_scheduler_pass(
      {now, clock.zone, [&runs](const std::string& id) { return runs.running->under_way(id); }, memory.last_catch_up});

  std::vector<ScheduleDecision> changes;
  for (ScheduleDecision& decision : plan.decisions) {
    SchedulerPassReport::Entry entry{decision, {}, false};
    // An occurrence that comes, whether it runs or is skipped, replaces whatever retries its task
    // had left.
    if (decision.kind == Kind::run || decision.kind == Kind::catch_up || decision.kind == Kind::skip_running)
      memory.retries.drop(decision.id);
    switch (decision.kind) {
      case Kind::run:
      case Kind::catch_up: {
        if (decision.kind == Kind::catch_up) memory.last_catch_up = now;
        auto started =
            run_scheduled_task(*manager, runs, decision.id, *decision.next, decision.kind == Kind::catch_up);
        if (started) {
          entry.result = *started;
        } else {
          entry.result = started.error();
          entry.failed = true;
          // A failed start is saved as a reschedule to the same next run, so the occurrence counts
          // as tried.
          changes.push_back({decision.id, Kind::reschedule, decision.why, decision.occurrence, decision.next});
        }
        break;
      }
      case Kind::skip_running:
        if (auto log = manager->log_path(decision.id))
          append_to_log(*log, "[" + report.time + "] 上一次运行尚未结束，跳过本次定时执行（" +
                                  next_run_text(*decision.occurrence, clock.zone) + "）\n");
        changes.push_back(decision);
        break;
      case Kind::reschedule:
      case Kind::disable:
        changes.push_back(decision);
        break;
      case Kind::no_occurrence:
      case Kind::retry:
        break;
    }
    report.entries.push_back(std::move(entry));
  }
  // A save failure is only reported; runs already started in this pass stay started.
  if (auto saved = manager->apply_schedule_changes(changes); !saved) report.save_error = saved.error();

  for (const std::string& id : memory.retries.take_due(now)) {
    SchedulerPassReport::Entry entry{{id, Kind::retry}, {}, false};
    if (runs.running->under_way(id)) {
      memory.retries.drop(id);
      entry.result = "上一次运行尚未结束，跳过重试";
      if (auto log = manager->log_path(id)) append_to_log(*log, "[" + report.time + "] " + entry.result + "\n");
    } else if (auto started = run_retry_task(*manager, runs, id)) {
      entry.result = *started;
    } else {
      memory.retries.drop(id);
      entry.result = started.error();
      entry.failed = true;
    }
    report.entries.push_back(std::move(entry));
  }
  report.wake_at = plan.wake_at;
  // The pass wakes at whichever comes first, the plan's next occurrence or the earliest retry;
  // with neither, wake_at stays empty.
  if (auto retry = memory.retries.earliest(); retry && (!report.wake_at || *retry < *report.wake_at))
    report.wake_at = retry;
  return report;
}

}  // namespace lomira
