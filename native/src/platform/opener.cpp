/*
 * Hands a target to the system's opener program, chosen when the program is built, and starts it
 * detached without waiting.
 */
#include "platform/opener.h"

#include "platform/process.h"

namespace lomira::platform {

const char* system_opener() {
#if defined(__APPLE__)
  return "open";
#else
  return "xdg-open";
#endif
}

Status open_with_system_handler(const std::string& target) { return spawn_detached({system_opener(), target}); }

}  // namespace lomira::platform
