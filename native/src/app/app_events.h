#pragma once

#include <string>

#include "common/json.h"

namespace lomira {

// Events the application tells its pages about (a scheduler pass, the task list changed, a
// run), and the one window it opens of its own accord, as the desktop shell delivers them.
class AppEvents {
 public:
  virtual ~AppEvents() = default;
  // Delivers `name` with `payload` to every open page of the application. Any thread.
  virtual void publish(const std::string& name, const Json& payload) = 0;
  // Shows a task's log window (opens it, or brings it forward). Any thread.
  virtual void open_task_log(const std::string& task_id, const std::string& task_name) = 0;
};

}  // namespace lomira
