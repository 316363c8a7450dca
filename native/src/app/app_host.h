#pragma once

namespace lomira {

// The running application as the commands see it: what the desktop shell (or the
// command-line tool) provides to them.
class AppHost {
 public:
  virtual ~AppHost() = default;
  // Ends the application and starts the program again, from the path it was started by,
  // with the same arguments.
  virtual void restart() = 0;
};

}  // namespace lomira
