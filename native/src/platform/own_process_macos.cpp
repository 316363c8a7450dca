// The process itself on macOS: its arguments and start path as the C runtime keeps them.
#include "platform/own_process.h"

#include <crt_externs.h>
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/files.h"

namespace lomira::platform {

std::vector<std::string> own_arguments() {
  const int count = *_NSGetArgc();
  char** values = *_NSGetArgv();
  return std::vector<std::string>(values, values + count);
}

Result<std::filesystem::path> started_executable() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string name(size, '\0');
  if (size == 0 || _NSGetExecutablePath(name.data(), &size) != 0)
    return fail("the path the program was started by is unknown");
  name.resize(name.find('\0'));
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
  // should it fail, this process goes on with all of them. The open ones are listed first:
  // the listing's own descriptor is gone before they are marked.
  std::vector<int> open;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const int fd = std::atoi(it->path().filename().c_str());
    if (fd > 2) open.push_back(fd);
  }
  for (int fd : open) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::execv(program.c_str(), argv.data());
  return fail(sys_error(errno));
}

}  // namespace lomira::platform
