// Terminal mode on Linux (and the other systems but macOS): a new window of the user's
// terminal emulator.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/terminal.h"

namespace lomira::platform {
namespace {

namespace fs = std::filesystem;

struct Emulator {
  std::string_view name;
  // What goes before the program and its arguments.
  std::vector<std::string> run_flag;
};

// Emulators that take a program with its arguments (not one command string) after the flag.
const std::vector<Emulator>& known_emulators() {
  static const std::vector<Emulator> list = {
      {"x-terminal-emulator", {"-e"}}, {"gnome-terminal", {"--"}}, {"konsole", {"-e"}},
      {"xfce4-terminal", {"-x"}},      {"mate-terminal", {"-x"}},  {"alacritty", {"-e"}},
      {"kitty", {}},                   {"foot", {}},               {"xterm", {"-e"}},
  };
  return list;
}

std::optional<fs::path> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return fs::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / name;
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

std::vector<std::string> flag_for(const fs::path& program) {
  const std::string base = program.filename().string();
  for (const Emulator& e : known_emulators())
    if (e.name == base) return e.run_flag;
  return {"-e"};  // the convention most emulators follow
}

struct Found {
  fs::path program;
  std::vector<std::string> run_flag;
};

std::optional<Found> find_emulator() {
  if (const char* chosen = std::getenv("TERMINAL"); chosen && *chosen)
    if (auto p = find_program(chosen)) return Found{*p, flag_for(*p)};
  for (const Emulator& e : known_emulators())
    if (auto p = find_program(std::string(e.name))) return Found{*p, e.run_flag};
  return std::nullopt;
}

}  // namespace

Result<std::string> run_in_terminal(const std::string& script, const ChildPlace& place) {
  std::cout << "[执行命令] 终端模式执行命令: " << script << std::endl;
  auto emulator = find_emulator();
  if (!emulator) return fail("Failed to execute command: no terminal emulator found (set $TERMINAL)");

  // The script is the argument $1 of a fixed wrapper: it runs in a shell of its own, and the
  // window then stays open with the user's shell, as a terminal window opened by hand does.
  std::vector<std::string> argv{emulator->program.string()};
  argv.insert(argv.end(), emulator->run_flag.begin(), emulator->run_flag.end());
  argv.insert(argv.end(), {"sh", "-c", "sh -c \"$1\"; exec \"${SHELL:-sh}\"", "sh", script});
  std::cout << "[执行命令] 使用终端: " << emulator->program.string() << std::endl;

  // Nobody waits for the window; the launcher is reaped in the background.
  auto child = spawn(argv, {Stream::null, Stream::inherit, Stream::inherit, place});
  if (!child) return fail("Failed to execute command: " + child.error());
  return std::string();
}

}  // namespace lomira::platform
