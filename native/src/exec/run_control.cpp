/*
 * Ends a run early through one shared object. started records the process group and, with a time
 * limit, starts a detached watcher. The watcher or stop calls end, which at most once logs why and
 * sends SIGTERM; kill_after_grace then sends SIGKILL if the group outlives the grace. finished
 * wakes both waiting threads and stops later ending. Threads hold shared_from_this, so the object
 * lives while they wait.
 */
#include "exec/run_control.h"

#include <signal.h>

#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include "common/thread_body.h"
#include "exec/log_append.h"
#include "platform/process.h"

namespace lomira {
namespace {

// Runs `job` on a detached thread; one that can't be started is reported and dropped.
template <class Job>
void start_detached(const char* what, Job job) {
  try {
    std::thread([what, job = std::move(job)]() mutable { run_thread_body(what, job); }).detach();
  } catch (const std::system_error& e) {
    std::cout << "[错误] " << what << ": " << e.what() << std::endl;
  }
}

}  // namespace

std::shared_ptr<RunControl> RunControl::create(std::filesystem::path log_path, Clock clock,
                                               std::optional<std::chrono::seconds> time_limit,
                                               std::chrono::milliseconds kill_grace) {
  // Built with new because the constructor is private. Creation inside a shared_ptr is what
  // shared_from_this needs.
  return std::shared_ptr<RunControl>(new RunControl(std::move(log_path), std::move(clock), time_limit, kill_grace));
}

RunControl::RunControl(std::filesystem::path log_path, Clock clock, std::optional<std::chrono::seconds> time_limit,
                       std::chrono::milliseconds kill_grace)
    : log_path_(std::move(log_path)), clock_(std::move(clock)), time_limit_(time_limit), kill_grace_(kill_grace) {}

void RunControl::started(pid_t group) {
  {
    std::lock_guard lock(mutex_);
    group_ = group;
  }
  if (time_limit_)
    start_detached("运行时限线程出错", [self = shared_from_this()] { self->watch_time_limit(); });
}

void RunControl::watch_time_limit() {
  {
    std::unique_lock lock(mutex_);
    // The predicate ends the wait early once finished is set: with a 60 s limit and a run finished
    // at 20 s, the watcher exits without signalling.
    if (changed_.wait_for(lock, *time_limit_, [this] { return finished_; })) return;
  }
  if (end(RunEnding::timed_out)) kill_after_grace();
}

bool RunControl::stop() {
  {
    std::lock_guard lock(mutex_);
    if (finished_ || group_ <= 0) return false;
    if (ending_ != RunEnding::by_itself) return true;  // being ended already
  }
  if (end(RunEnding::stopped))
    start_detached("终止线程出错", [self = shared_from_this()] { self->kill_after_grace(); });
  return true;
}

bool RunControl::end(RunEnding why) {
  pid_t group;
  {
    std::lock_guard lock(mutex_);
    // A group_ of 0 means started has not run. Checking and setting ending_ under the lock lets
    // only one of a racing watcher and stop send the signal.
    if (finished_ || group_ <= 0 || ending_ != RunEnding::by_itself) return false;
    ending_ = why;
    group = group_;
  }
  const std::string line =
      why == RunEnding::timed_out
          ? "运行超过时间限制（" + std::to_string(time_limit_->count()) + " 秒），已结束"
          : std::string("已终止本次运行");
  append_to_log(log_path_, "[" + local_time_text(clock_) + "] " + line + "\n");
  platform::signal_process_group(group, SIGTERM);
  return true;
}

void RunControl::kill_after_grace() {
  const auto deadline = std::chrono::steady_clock::now() + kill_grace_;
  std::unique_lock lock(mutex_);
  // A run logged whole early may still have left processes in its group (ones that let go
  // of its output): they get the rest of the grace too.
  changed_.wait_until(lock, deadline, [this] { return finished_; });
  if (finished_ && !platform::process_group_exists(group_)) return;
  // The first wait ends early on finished, and a gone group means nothing is left. Otherwise this
  // always-false predicate sleeps out the rest of the grace. With kill_grace 10 s and a run
  // finished at 3 s whose group is still alive, it sleeps until 10 s, then kills without a log
  // line.
  changed_.wait_until(lock, deadline, [] { return false; });
  if (!platform::process_group_exists(group_)) return;
  // Once the completion block is written, the log takes no more lines of this run.
  if (!finished_) append_to_log(log_path_, "[" + local_time_text(clock_) + "] 进程未响应终止信号，已强制结束\n");
  platform::signal_process_group(group_, SIGKILL);
}

void RunControl::finished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

RunEnding RunControl::ending() const {
  std::lock_guard lock(mutex_);
  return ending_;
}

}  // namespace lomira
