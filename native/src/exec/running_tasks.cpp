#include "exec/running_tasks.h"

namespace lomira {

RunningTasks::Run::Run(std::shared_ptr<RunningTasks> tasks, std::string id)
    : tasks_(std::move(tasks)), id_(std::move(id)) {}

RunningTasks::Run::~Run() {
  if (tasks_) tasks_->end(id_);
}

RunningTasks::Run RunningTasks::begin(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    ++runs_[id];
  }
  return Run(shared_from_this(), id);
}

bool RunningTasks::under_way(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return runs_.find(id) != runs_.end();
}

void RunningTasks::end(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(id);
  if (it != runs_.end() && --it->second == 0) runs_.erase(it);
}

}  // namespace lomira
