/*
 * Takes an exclusive flock on a file created with owner-only rights, failing at once instead of
 * waiting while another process holds it.
 */
#include "core/core_lock.h"

#include <fcntl.h>
#include <sys/file.h>

namespace lomira {

std::optional<CoreLock> CoreLock::try_take(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::nullopt;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return CoreLock(std::move(fd));
}

}  // namespace lomira
