#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app_events.h"
#include "app/state.h"
#include "exec/scheduler_pass.h"
#include "platform/wake_events.h"

namespace lomira {

// The native scheduler at work, on a thread of its own: a pass at once, then at the earliest
// next run or retry (never more than kLongestWait later), and at once whenever it is woken;
// the end of a scheduled run that may call for a retry wakes it too. The task
// store wakes it after every change (a new next run may be sooner); so do the computer
// resuming and the clock being set. Each pass is published as a "scheduler" event, each
// change of the list as "tasks-changed".
class SchedulerService {
 public:
  // What tells it that the computer resumed or the clock was set: the system's watch, or a
  // stand-in of the tests.
  using WatchWakeEvents =
      std::function<std::unique_ptr<platform::WakeEvents>(std::function<void(platform::Wake)> woken)>;
  // `on_run` hears of every run's start and end too (the notifier).
  using OnRun = std::function<void(const std::string& task_id, const RunRecord& run)>;
  SchedulerService(std::shared_ptr<State> state, AppEvents& events,
                   const WatchWakeEvents& watch = platform::watch_wake_events, OnRun on_run = {});
  // Stops listening to the store and ends the thread; a pass under way finishes first.
  ~SchedulerService();
  SchedulerService(const SchedulerService&) = delete;
  SchedulerService& operator=(const SchedulerService&) = delete;

  // Asks for a pass now.
  void wake();

 private:
  void loop();

  std::shared_ptr<State> state_;
  AppEvents& events_;
  Clock clock_;
  SchedulerMemory memory_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_requested_ = false;
  bool stopping_ = false;
  std::thread thread_;
  std::unique_ptr<platform::WakeEvents> wake_events_;  // after the thread: stopped first
};

// A pass as the pages' console shows it.
Json scheduler_report_json(const SchedulerPassReport& report, TimeZone zone);

}  // namespace lomira
