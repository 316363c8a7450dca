#include "app/scheduler_service.h"

#include <algorithm>

#include "common/thread_body.h"
#include "task/next_run.h"

namespace lomira {
namespace {

const char* kind_word(ScheduleDecision::Kind kind) {
  using Kind = ScheduleDecision::Kind;
  switch (kind) {
    case Kind::run: return "run";
    case Kind::catch_up: return "catch_up";
    case Kind::skip_running: return "skip_running";
    case Kind::reschedule: return "reschedule";
    case Kind::disable: return "disable";
    case Kind::no_occurrence: return "no_occurrence";
    case Kind::retry: return "retry";
  }
  return "";
}

const char* why_word(ScheduleDecision::Why why) {
  using Why = ScheduleDecision::Why;
  switch (why) {
    case Why::none: return "";
    case Why::missing: return "missing";
    case Why::unreadable: return "unreadable";
    case Why::missed: return "missed";
  }
  return "";
}

}  // namespace

Json scheduler_report_json(const SchedulerPassReport& report, TimeZone zone) {
  auto instant = [zone](const std::optional<std::chrono::sys_seconds>& at) -> Json {
    return at ? Json(next_run_text(*at, zone)) : Json(nullptr);
  };
  Json entries = Json::array();
  for (const auto& entry : report.entries) {
    const ScheduleDecision& d = entry.decision;
    entries.push_back({{"id", d.id},
                       {"action", kind_word(d.kind)},
                       {"why", why_word(d.why)},
                       {"occurrence", instant(d.occurrence)},
                       {"next", instant(d.next)},
                       {"result", entry.result},
                       {"failed", entry.failed}});
  }
  return {{"time", report.time},
          {"entries", std::move(entries)},
          {"saveError", report.save_error ? Json(*report.save_error) : Json(nullptr)},
          {"wakeAt", instant(report.wake_at)}};
}

SchedulerService::SchedulerService(std::shared_ptr<State> state, AppEvents& events, const WatchWakeEvents& watch,
                                   OnRun on_run)
    : state_(std::move(state)), events_(events) {
  auto store = state_->task_manager->lock();
  clock_ = store->clock();
  // Called with the store lock held: it only posts the event and raises a flag.
  store->on_change([this] {
    events_.publish("tasks-changed", Json::object());
    wake();
  });
  // A run's start and end: the pages show its result and follow its log; the end of a
  // scheduled run may call for a retry.
  if (state_->run_history)
    state_->run_history->on_change([this, on_run = std::move(on_run)](const std::string& task_id, const RunRecord& run) {
      events_.publish("run", {{"id", task_id}, {"run", to_json(run)}});
      if (on_run) on_run(task_id, run);
      if (memory_.retries.ended(task_id, run, clock_.now())) wake();
    });
  thread_ = std::thread([this] { run_thread_body("任务调度器出错", [this] { loop(); }); });
  if (watch) wake_events_ = watch([this](platform::Wake) { wake(); });
}

SchedulerService::~SchedulerService() {
  wake_events_.reset();
  if (state_->run_history) state_->run_history->on_change(nullptr);
  state_->task_manager->lock()->on_change(nullptr);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SchedulerService::wake() {
  {
    std::lock_guard lock(mutex_);
    wake_requested_ = true;
  }
  woken_.notify_all();
}

void SchedulerService::loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      wake_requested_ = false;
    }
    const SchedulerPassReport report = run_scheduler_pass(*state_->task_manager, state_->runs(), memory_);
    events_.publish("scheduler", scheduler_report_json(report, clock_.zone));

    // Until the earliest next run, counted on the wall clock now; a clock set meanwhile wakes
    // the loop, as does resuming (the steady clock this waits on stands still in suspend).
    const SysTime now = clock_.now();
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestWait);
    // Compared in seconds first: a next run centuries ahead is out of the nanoseconds' range.
    if (report.wake_at && *report.wake_at - std::chrono::floor<std::chrono::seconds>(now) <= kLongestWait)
      wait = std::clamp<std::chrono::nanoseconds>(*report.wake_at - now, {}, wait);
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, wait, [this] { return stopping_ || wake_requested_; });
  }
}

}  // namespace lomira
