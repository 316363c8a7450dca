// Terminal on macOS through AppleScript. It only runs osascript, so it is built on every
// system and tested on Linux too.
#include <iostream>

#include "common/utf8.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace lomira::platform {

std::string applescript_string(const std::string& text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string terminal_apple_script(const std::string& script) {
  return "tell application \"Terminal\"\n    do script " + applescript_string(script) + "\n    activate\nend tell";
}

Result<std::string> run_in_macos_terminal(const std::string& script) {
  const std::string apple_script = terminal_apple_script(script);
  std::cout << "[执行命令] macOS 终端模式执行命令: " << apple_script << std::endl;
  // One argument: no shell ever sees the script on its way to Terminal.
  auto ran = run_captured({"osascript", "-e", apple_script});
  if (!ran) return fail("Failed to execute command: " + ran.error());
  if (!ran->status.signaled && ran->status.code == 0) {
    if (!is_valid_utf8(ran->out)) return fail("Failed to decode stdout: stream did not contain valid UTF-8");
    return std::move(ran->out);
  }
  if (!is_valid_utf8(ran->err)) return fail("Failed to decode stderr: stream did not contain valid UTF-8");
  return fail("执行任务失败: " + ran->err);
}

}  // namespace lomira::platform
