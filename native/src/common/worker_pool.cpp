/*
 * Runs queued jobs on a fixed set of threads that share one mutex-guarded queue and are woken by a
 * condition variable. run adds jobs, work takes them, and the destructor stops the workers and
 * joins them.
 */
#include "common/worker_pool.h"

#include "common/thread_body.h"

namespace lomira {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Queued jobs are moved out under the lock, so no worker takes one once stopping_ is set.
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  // `dropped` is destroyed here, on the thread that owns the pool.
}

void WorkerPool::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock, so other workers can take jobs in the meantime.
    run_thread_body("后台任务出错", job);
  }
}

}  // namespace lomira
