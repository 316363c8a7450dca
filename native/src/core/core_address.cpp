/*
 * Works out where the core of a data directory keeps its socket and lock, and makes that folder
 * private. Under an absolute XDG_RUNTIME_DIR, the socket and lock names carry a hash of the data
 * directory's normalized absolute path, so each data directory gets its own core. Otherwise, fixed
 * names inside the data directory are used.
 */
#include "core/core_address.h"

#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_settings.h"
#include "platform/dirs.h"

namespace lomira {

namespace {

// FNV-1a: a short, stable name for a folder path.
std::string path_hash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char out[17];
  // Prints the 64-bit hash as exactly 16 lowercase hex digits with leading zeros; out holds those
  // 16 digits plus the NUL.
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
  const auto base = platform::app_data_base_dir();
  if (!base) return fail("Failed to get data directory");
  return *base / build::product_name;
}

Result<CoreAddress> core_address(const std::filesystem::path& data_dir) {
  CoreAddress address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty XDG_RUNTIME_DIR is treated as if it were unset.
  if (runtime && *runtime == '/') {
    address.dir = std::filesystem::path(runtime) / build::product_name;
    // absolute and lexically_normal make spellings such as /d/x/../y and /d/y hash alike, so they
    // share one core.
    const std::string name = "core-" + path_hash(std::filesystem::absolute(data_dir).lexically_normal().string());
    address.socket = address.dir / (name + ".sock");
    address.lock = address.dir / (name + ".lock");
  } else {
    address.dir = data_dir;
    address.socket = data_dir / "core.sock";
    address.lock = data_dir / "core.lock";
  }
  // sun_path needs room for the terminating NUL, hence >=. A longer path would be cut short when
  // it is copied into the socket address.
  if (address.socket.native().size() >= sizeof(sockaddr_un{}.sun_path))
    return fail("the core's socket path is too long: " + address.socket.string());
  return address;
}

Status prepare_core_dir(const CoreAddress& address) {
  // In the fallback case, dir is the data directory itself, so that folder too becomes owner-only.
  if (auto made = platform::create_directories(address.dir); !made) return made;
  // The socket's folder is the user's alone, whichever it is.
  if (::chmod(address.dir.c_str(), 0700) != 0)
    return fail("cannot restrict " + address.dir.string() + ": " + std::strerror(errno), errno);
  return ok();
}

}  // namespace lomira
