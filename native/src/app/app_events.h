#pragma once

#include <string>

#include "common/json.h"

namespace lomira {

// Events the application tells its pages about (a scheduler pass, the task list changed),
// as the desktop shell delivers them.
class AppEvents {
 public:
  virtual ~AppEvents() = default;
  // Delivers `name` with `payload` to every open page of the application. Any thread.
  virtual void publish(const std::string& name, const Json& payload) = 0;
};

}  // namespace lomira
