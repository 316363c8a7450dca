/*
 * Turns the ends of scheduled runs into desktop notifications. run_changed filters the ends and
 * queues them under the mutex, then signals the condition variable. A worker thread started in the
 * constructor takes them off in order and calls notify. notify reads the task's name and notify
 * setting under the task store lock, then decides between failure, recovery and plain success. The
 * destructor raises stopping_ and joins the thread; work returns only once the queue is empty, so
 * ends already queued are still shown. A notification's action leads to show_log, which opens the
 * task's log window.
 */
#include "app/run_notifier.h"

#include <cstdio>

#include "build_settings.h"
#include "common/thread_body.h"

namespace lomira {
namespace {

bool scheduled(const RunRecord& run) {
  // Only these three triggers count as scheduled; a run with any other trigger never produces a
  // notification.
  return run.trigger == "schedule" || run.trigger == "catch_up" || run.trigger == "retry";
}

// A run that hit its time limit failed as much as one that exited with an error.
bool failed(const RunRecord& run) { return run.result() == "failed" || run.result() == "timed_out"; }

}  // namespace

// A time-out wins over a signal, and a missing exit code prints as 0. For exit code 1 and
// duration_ms 3200 the result is "退出码 1 · 用时 3.2 秒".
std::string run_detail(const RunRecord& run) {
  std::string detail = run.timed_out ? std::string("超过时间限制")
                       : run.signal ? "被信号 " + std::to_string(*run.signal) + " 终止"
                                    : "退出码 " + std::to_string(run.exit_code.value_or(0));
  if (run.duration_ms) {
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", static_cast<double>(*run.duration_ms) / 1000.0);
    detail += std::string(" · 用时 ") + took + " 秒";
  }
  return detail;
}

RunNotifier::RunNotifier(std::shared_ptr<State> state, AppEvents& events, const Connect& connect)
    : state_(std::move(state)), events_(events) {
  if (connect) notifications_ = connect(build::product_name, [this](const std::string& task_id) { show_log(task_id); });
  thread_ = std::thread([this] { run_thread_body("通知出错", [this] { work(); }); });
}

RunNotifier::~RunNotifier() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  thread_.join();
  notifications_.reset();
}

void RunNotifier::run_changed(const std::string& task_id, const RunRecord& run) {
  if (!run.end || !scheduled(run)) return;
  {
    std::lock_guard lock(mutex_);
    ends_.emplace_back(task_id, run);
  }
  queued_.notify_all();
}

void RunNotifier::work() {
  for (;;) {
    std::pair<std::string, RunRecord> next;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !ends_.empty(); });
      // Past the wait, either stopping_ is set or an end is queued, so an empty queue here means
      // stopping.
      if (ends_.empty()) return;
      next = std::move(ends_.front());
      ends_.pop_front();
    }
    notify(next.first, next.second);
  }
}

void RunNotifier::notify(const std::string& task_id, const RunRecord& run) {
  if (!notifications_) return;
  std::string name;
  std::string when;
  {
    auto store = state_->task_manager->lock();
    const Task* task = store->find_task(task_id);
    if (!task) return;
    name = task->name;
    when = task->notify.value_or("failure");
  }
  if (when == "never") return;
  const bool run_failed = failed(run);
  bool recovered = false;
  if (!run_failed && state_->run_history) {
    // The scheduled run before this one, if it failed, makes this one a recovery.
    if (auto runs = state_->run_history->runs(task_id, 50))
      for (const RunRecord& earlier : *runs)
        if (earlier.run != run.run && scheduled(earlier) && earlier.end) {
          // The first other scheduled run that has ended decides whether this one is a recovery;
          // only the 50 runs the history returns are searched.
          recovered = failed(earlier);
          break;
        }
  }
  std::string summary;
  // Failure takes precedence over recovery, and recovery over "always". Under the default
  // "failure" setting, a success that follows a success shows nothing.
  if (run_failed) summary = "任务失败：" + name;
  else if (recovered) summary = "任务已恢复：" + name;
  else if (when == "always") summary = "任务完成：" + name;
  else return;
  notifications_->show(task_id, summary, run_detail(run), "查看日志");
}

void RunNotifier::show_log(const std::string& task_id) {
  std::string name;
  {
    auto store = state_->task_manager->lock();
    const Task* task = store->find_task(task_id);
    if (!task) return;
    name = task->name;
  }
  events_.open_task_log(task_id, name);
}

}  // namespace lomira
