#pragma once

#include <filesystem>

#include "common/result.h"

namespace lomira {

// Where the resident core of one data directory listens, and the lock that makes it the only
// one: in $XDG_RUNTIME_DIR/{product} (the user's own, cleared at logout), named after the data
// directory so each data directory has its core; where XDG_RUNTIME_DIR is unset, in the data
// directory itself.
struct CoreAddress {
  std::filesystem::path dir;
  std::filesystem::path socket;
  std::filesystem::path lock;
};

// The data directory every process of the app works on: {app data base}/{product}.
Result<std::filesystem::path> app_data_dir();

// The address for `data_dir`; fails when the socket's path would not fit a socket address.
Result<CoreAddress> core_address(const std::filesystem::path& data_dir);

// Makes the address's folder (only the user may enter it).
Status prepare_core_dir(const CoreAddress& address);

}  // namespace lomira
