// The process itself on Linux: its arguments from /proc, its start path from the auxiliary
// vector.
#include "platform/own_process.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"

namespace lomira::platform {

std::vector<std::string> own_arguments() {
  std::vector<std::string> arguments;
  auto text = read_whole_file("/proc/self/cmdline");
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

Result<std::filesystem::path> started_executable() {
  const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (name == nullptr || *name == '\0') return fail("the path the program was started by is unknown");
  std::error_code ec;
  auto path = std::filesystem::absolute(name, ec);
  if (ec) return fail(ec.message());
  return path;
}

Status exec_executable(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  // The libraries' descriptors (the web engine's, the HTTP client's) close with the exec;
  // should it fail, this process goes on with all of them.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program.c_str(), argv.data());
  return fail(sys_error(errno));
}

}  // namespace lomira::platform
