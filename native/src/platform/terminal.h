#pragma once

#include <string>

#include "common/result.h"

namespace lomira::platform {

// Opens a new terminal window that runs `script` in a shell of its own; the script is not
// a child of the application and nobody waits for it. The result is what the launcher
// reported on success (the text osascript printed on macOS, nothing on Linux) or the error
// text. Each variant writes its own "[执行命令]" line. Chosen by the system the program runs on.
Result<std::string> run_in_terminal(const std::string& script);

// macOS: Terminal driven through `osascript -e {AppleScript}`.
std::string terminal_apple_script(const std::string& script);
Result<std::string> run_in_macos_terminal(const std::string& script);

// Linux: the user's terminal emulator ($TERMINAL, then x-terminal-emulator, then common
// ones) started with the script as an argument of `sh -c`, never through an extra layer of
// shell quoting.
Result<std::string> run_in_linux_terminal(const std::string& script);

}  // namespace lomira::platform
