/*
 * Keeps retry bookkeeping in two stages under one mutex. ended, from any thread, only queues the
 * finished ends of schedule, catch_up and retry runs. settle later turns them into per-task
 * pending entries, each counting the attempts made and holding a due time while no attempt is
 * under way. take_due hands out due tasks and clears their due time, earliest gives the next due
 * time, and drop forgets a task.
 */
#include "exec/retry_queue.h"

namespace lomira {

bool RetryQueue::ended(const std::string& task_id, const RunRecord& run, SysTime at) {
  const bool scheduled = run.trigger == "schedule" || run.trigger == "catch_up";
  if (!run.end || (!scheduled && run.trigger != "retry")) return false;
  const std::string result = run.result();
  std::lock_guard lock(mutex_);
  // attempt is true only for the retry trigger. failed covers the failed and timed_out results, so
  // a stopped run counts as no failure.
  ended_.push_back({task_id, !scheduled, result == "failed" || result == "timed_out", at});
  return true;
}

void RetryQueue::settle(const TaskManager& store) {
  std::lock_guard lock(mutex_);
  for (const Ended& end : ended_) {
    const Task* task = store.find_task(end.task_id);
    // A task gone, or without retries, has none to make.
    const Retries retries = task && task->retries ? *task->retries : Retries{};
    // The end is rounded up to a whole second and the delay is added: an end at 10:00:05.2 with
    // delay_sec 30 becomes due at 10:00:36.
    const auto next_due = std::chrono::ceil<std::chrono::seconds>(end.at) + std::chrono::seconds{retries.delay_sec};
    auto pending = pending_.find(end.task_id);
    if (!end.attempt) {
      if (end.failed && retries.count > 0) pending_[end.task_id] = {0, next_due};
      else if (pending != pending_.end()) pending_.erase(pending);
      continue;
    }
    // An attempt of retries since dropped (its task's next occurrence came) ends nothing new.
    if (pending == pending_.end() || pending->second.due) continue;
    if (end.failed && pending->second.attempts_made < retries.count) pending->second.due = next_due;
    else pending_.erase(pending);
  }
  ended_.clear();
  // A task deleted, or edited to fewer retries than it has had, has none left to wait for.
  std::erase_if(pending_, [&store](const auto& entry) {
    const Task* task = store.find_task(entry.first);
    return entry.second.due && (!task || !task->retries || entry.second.attempts_made >= task->retries->count);
  });
}

void RetryQueue::drop(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  pending_.erase(task_id);
}

std::vector<std::string> RetryQueue::take_due(std::chrono::sys_seconds now) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> due;
  for (auto& [id, pending] : pending_)
    if (pending.due && *pending.due <= now) {
      pending.due.reset();
      ++pending.attempts_made;
      due.push_back(id);
    }
  return due;
}

std::optional<std::chrono::sys_seconds> RetryQueue::earliest() const {
  std::lock_guard lock(mutex_);
  std::optional<std::chrono::sys_seconds> earliest;
  for (const auto& [id, pending] : pending_)
    if (pending.due && (!earliest || *pending.due < *earliest)) earliest = pending.due;
  return earliest;
}

}  // namespace lomira
