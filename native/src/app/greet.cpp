#include "app/greet.h"

#include <fcntl.h>

#include <cerrno>

#include "common/files.h"
#include "platform/dirs.h"

namespace lomira {

Result<std::string> greet(const std::string& name, const std::filesystem::path& data_dir) {
  // Made again if it was removed while the app runs.
  if (int err = platform::create_directories(data_dir); err != 0)
    return fail("Failed to create app data directory: " + sys_error(err));
  const auto path = data_dir / "input.log";
  auto fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, Links::refuse);
  if (!fd) return fail("Failed to open log file: " + fd.error());
  if (int err = write_all(fd->get(), name + "\n"); err != 0) return fail("Failed to write to log file: " + sys_error(err));
  return "Hello, " + name + "! Log saved to: " + path.string();
}

}  // namespace lomira
