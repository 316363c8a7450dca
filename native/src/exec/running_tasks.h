#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lomira {

// The tasks with a background run under way, by id: the scheduler does not start a task
// again while its last run still goes on. Any thread may ask or change it.
class RunningTasks : public std::enable_shared_from_this<RunningTasks> {
 public:
  // Held for as long as one run of a task goes on; the run counts until it is destroyed.
  class Run {
   public:
    Run(std::shared_ptr<RunningTasks> tasks, std::string id);
    Run(Run&&) noexcept = default;
    Run& operator=(Run&&) = delete;
    ~Run();

   private:
    std::shared_ptr<RunningTasks> tasks_;
    std::string id_;
  };

  static std::shared_ptr<RunningTasks> create() { return std::shared_ptr<RunningTasks>(new RunningTasks); }

  Run begin(const std::string& id);
  bool under_way(const std::string& id) const;

 private:
  RunningTasks() = default;
  void end(const std::string& id);

  mutable std::mutex mutex_;
  std::map<std::string, unsigned, std::less<>> runs_;
};

}  // namespace lomira
