#include "platform/own_process.h"

#include <unistd.h>

#include <cerrno>

#include "common/files.h"

namespace lomira::platform {

std::vector<std::string> own_arguments() {
  std::vector<std::string> arguments;
  ReadFileError error{};
  auto text = read_whole_file("/proc/self/cmdline", &error);
  if (!text) return arguments;
  std::string current;
  for (char c : *text) {
    if (c == '\0') {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

Status exec_own_executable(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>("lomira"));
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  return fail(sys_error(errno));
}

}  // namespace lomira::platform
