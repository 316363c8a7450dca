#pragma once

#include <string>

#include "common/result.h"
#include "platform/process.h"

namespace lomira::platform {

// Opens a new terminal window that runs `script` in a shell of its own; the script is not
// a child of the application and nobody waits for it. The result is what the launcher
// reported on success (the text osascript printed on macOS, nothing on Linux) or the error
// text, and the launcher writes its own "[执行命令]" line. The build picks the launcher of
// the system it builds for: terminal_launch_macos.cpp (Terminal through osascript) or
// terminal_linux.cpp (the user's terminal emulator, $TERMINAL first, then
// x-terminal-emulator, then common ones, started with the script as an argument of `sh -c`,
// never through an extra layer of shell quoting). The emulator is started in `place`, which
// the window's shell inherits; Terminal on macOS starts its shells in the home folder with
// its own environment, so there `place` is not used.
Result<std::string> run_in_terminal(const std::string& script, const ChildPlace& place = {});

// Terminal driven through `osascript -e {AppleScript}`. Plain process code, built on every
// system so that it is tested everywhere.
std::string terminal_apple_script(const std::string& script);
// `text` as an AppleScript string literal, quotes included.
std::string applescript_string(const std::string& text);
Result<std::string> run_in_macos_terminal(const std::string& script);

}  // namespace lomira::platform
