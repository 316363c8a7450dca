#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "exec/run_control.h"

namespace lomira {

// The tasks with a background run under way, by id: the scheduler does not start a task
// again while its last run still goes on, and a task without a stop script is stopped by
// ending its runs. Any thread may ask or change it.
class RunningTasks : public std::enable_shared_from_this<RunningTasks> {
  using Runs = std::multimap<std::string, std::shared_ptr<RunControl>, std::less<>>;

 public:
  // Held for as long as one run of a task goes on; the run counts until it is destroyed.
  class Run {
   public:
    Run(std::shared_ptr<RunningTasks> tasks, Runs::iterator at);
    Run(Run&&) noexcept;
    Run& operator=(Run&&) = delete;
    ~Run();

   private:
    std::shared_ptr<RunningTasks> tasks_;
    Runs::iterator at_;
  };

  static std::shared_ptr<RunningTasks> create() { return std::shared_ptr<RunningTasks>(new RunningTasks); }

  // `control` ends the run when the task is stopped (none: the run can't be).
  Run begin(const std::string& id, std::shared_ptr<RunControl> control = nullptr);
  bool under_way(const std::string& id) const;
  // Ends every run of the task under way (RunControl::stop); false when none was.
  bool stop(const std::string& id);

 private:
  RunningTasks() = default;
  void end(Runs::iterator at);

  mutable std::mutex mutex_;
  Runs runs_;
};

}  // namespace lomira
