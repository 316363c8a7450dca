/*
 * Implements the greet command: it makes sure the data directory exists, appends the name as one
 * line to input.log there and answers with a greeting that names the log's path.
 */
#include "app/greet.h"

#include <fcntl.h>

#include "common/files.h"
#include "platform/dirs.h"

namespace lomira {

Result<std::string> greet(const std::string& name, const std::filesystem::path& data_dir) {
  // Made again if it was removed while the app runs.
  if (auto made = platform::create_directories(data_dir); !made)
    return fail("Failed to create app data directory: " + made.error());
  const auto path = data_dir / "input.log";
  auto fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, Links::refuse);
  if (!fd) return file_error("log file", FileStep::open, fd.failure());
  if (auto written = write_all(fd->get(), name + "\n"); !written)
    return file_error("log file", FileStep::write, written.failure());
  // For the name "Ann" and the data directory D, the answer is "Hello, Ann! Log saved to:
  // D/input.log".
  return "Hello, " + name + "! Log saved to: " + path.string();
}

}  // namespace lomira
