#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/app_events.h"
#include "app/state.h"
#include "platform/notifications.h"

namespace lomira {

// Tells the desktop how scheduled runs (and their retries) went: by default when one fails or
// hits its time limit, and when the next one succeeds after a failure; every end or never, as the task's `notify` asks. A notification
// replaces the task's earlier one; its action "查看日志" opens the task's log window.
class RunNotifier {
 public:
  using Connect = std::function<std::unique_ptr<platform::Notifications>(
      std::string app_name, std::function<void(const std::string& key)> acted)>;

  RunNotifier(std::shared_ptr<State> state, AppEvents& events, const Connect& connect = platform::connect_notifications);
  // Finishes what it was told, then stops.
  ~RunNotifier();
  RunNotifier(const RunNotifier&) = delete;
  RunNotifier& operator=(const RunNotifier&) = delete;

  // A run started or ended; any thread, never blocks (the work is done on a thread of its own).
  void run_changed(const std::string& task_id, const RunRecord& run);

 private:
  void work();
  void notify(const std::string& task_id, const RunRecord& run);
  void show_log(const std::string& task_id);

  std::shared_ptr<State> state_;
  AppEvents& events_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::pair<std::string, RunRecord>> ends_;
  bool stopping_ = false;
  std::unique_ptr<platform::Notifications> notifications_;
  std::thread thread_;
};

// The one line under a notification's summary: "退出码 1 · 用时 3.2 秒".
std::string run_detail(const RunRecord& run);

}  // namespace lomira
