/*
 * Keeps a multimap from task id to the control of each run under way; begin inserts an entry and
 * returns a Run whose destructor erases that same entry, and the Run's shared pointer keeps the
 * map alive until then.
 */
#include "exec/running_tasks.h"

#include <vector>

namespace lomira {

RunningTasks::Run::Run(std::shared_ptr<RunningTasks> tasks, Runs::iterator at) : tasks_(std::move(tasks)), at_(at) {}

// The moved-from Run is left without a map, so its destructor erases nothing.
RunningTasks::Run::Run(Run&& other) noexcept : tasks_(std::move(other.tasks_)), at_(other.at_) {}

RunningTasks::Run::~Run() {
  if (tasks_) tasks_->end(at_);
}

RunningTasks::Run RunningTasks::begin(const std::string& id, std::shared_ptr<RunControl> control) {
  Runs::iterator at;
  {
    std::lock_guard lock(mutex_);
    at = runs_.emplace(id, std::move(control));
  }
  return Run(shared_from_this(), at);
}

bool RunningTasks::under_way(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return runs_.find(id) != runs_.end();
}

bool RunningTasks::stop(const std::string& id) {
  std::vector<std::shared_ptr<RunControl>> controls;
  {
    std::lock_guard lock(mutex_);
    for (auto [it, end] = runs_.equal_range(id); it != end; ++it)
      if (it->second) controls.push_back(it->second);
  }
  bool stopped = false;
  for (const auto& control : controls) stopped = control->stop() || stopped;
  return stopped;
}

void RunningTasks::end(Runs::iterator at) {
  std::lock_guard lock(mutex_);
  runs_.erase(at);
}

}  // namespace lomira
