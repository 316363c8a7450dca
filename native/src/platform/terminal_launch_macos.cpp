// Terminal mode on macOS: Terminal runs the script, asked through AppleScript.
#include "platform/terminal.h"

namespace lomira::platform {

Result<std::string> run_in_terminal(const std::string& script, const ChildPlace&) {
  return run_in_macos_terminal(script);
}

}  // namespace lomira::platform
