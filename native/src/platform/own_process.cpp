// The process itself, the part common to every system; the system's own part is in
// own_process_{linux,macos}.cpp.
#include "platform/own_process.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/files.h"
#include "platform/own_process_target.h"

namespace lomira::platform {

bool started_with(std::string_view argument) {
  const auto arguments = own_arguments();
  return std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), argument) != arguments.end();
}

Result<std::filesystem::path> started_executable() {
  const std::string name = started_program_name();
  if (name.empty()) return fail("the path the program was started by is unknown");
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
  close_descriptors_on_exec();
  ::execv(program.c_str(), argv.data());
  return fail(sys_error(errno));
}

}  // namespace lomira::platform
