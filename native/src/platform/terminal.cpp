/*
 * Sends a script to the macOS or Linux terminal launcher, chosen by the build target's system
 * name.
 */
#include "platform/terminal.h"

#include <string_view>

#include "platform/target.h"

namespace lomira::platform {

Result<std::string> run_in_terminal(const std::string& script) {
  if (std::string_view(target_os()) == "macos") return run_in_macos_terminal(script);
  return run_in_linux_terminal(script);
}

}  // namespace lomira::platform
