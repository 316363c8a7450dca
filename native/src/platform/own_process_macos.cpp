// The process itself on macOS: its arguments and start path as the C runtime keeps them.
#include "platform/own_process_target.h"

#include <crt_externs.h>
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>


namespace lomira::platform {

std::vector<std::string> own_arguments() {
  const int count = *_NSGetArgc();
  char** values = *_NSGetArgv();
  return std::vector<std::string>(values, values + count);
}

std::string started_program_name() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string name(size, '\0');
  if (size == 0 || _NSGetExecutablePath(name.data(), &size) != 0) return {};
  name.resize(name.find('\0'));
  return name;
}

// The open descriptors are listed first: the listing's own descriptor is gone before they
// are marked.
void close_descriptors_on_exec() {
  std::vector<int> open;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const int fd = std::atoi(it->path().filename().c_str());
    if (fd > 2) open.push_back(fd);
  }
  for (int fd : open) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace lomira::platform
