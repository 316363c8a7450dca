#pragma once

#include <filesystem>
#include <optional>

#include "common/files.h"

namespace lomira {

// The lock that makes one process the writer of a data directory: the core for its whole life,
// or the command-line tool for one command when no core runs. Released when destroyed (or when
// its process ends, however it ends).
class CoreLock {
 public:
  // Takes the lock at `path` if nobody holds it; none when someone does or the file can't be
  // opened.
  static std::optional<CoreLock> try_take(const std::filesystem::path& path);

 private:
  explicit CoreLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace lomira
