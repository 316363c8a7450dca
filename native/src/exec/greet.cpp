/*
 * Records a name in the app data folder and greets it: the folder is found and made if missing,
 * then the name is appended as one line to input.log there, with a link at that path refused.
 */
#include "exec/greet.h"

#include <fcntl.h>

#include <cerrno>

#include "common/files.h"
#include "platform/dirs.h"

namespace lomira {

Result<std::string> greet(const std::string& name) {
  auto dir = platform::app_data_dir();
  if (!dir) return fail("Failed to get data directory");
  if (int err = platform::create_directories(*dir); err != 0)
    return fail("Failed to create app data directory: " + sys_error(err));
  const auto path = *dir / "input.log";
  auto fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, Links::refuse);
  if (!fd) return fail("Failed to open log file: " + fd.error());
  // The greeting is given only after the whole line is written; any write error is returned
  // instead.
  if (int err = write_all(fd->get(), name + "\n"); err != 0) return fail("Failed to write to log file: " + sys_error(err));
  return "Hello, " + name + "! Log saved to: " + path.string();
}

}  // namespace lomira
