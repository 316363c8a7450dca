#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/guarded.h"

namespace lomira {

// The download address and signature of the latest update-check reply that offered an update.
// The download only accepts a file whose address matches and whose signature verifies.
struct OfferedUpdate {
  std::string url;
  std::string signature;
};

// Its own small lock, taken only to replace or read the pair.
using RememberedOffer = Guarded<std::optional<OfferedUpdate>>;

// A file a download of this run verified and put in place, with what identifies its content
// on disk, so that the install opens nothing else.
struct VerifiedDownload {
  std::filesystem::path path;
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
};
using VerifiedDownloads = Guarded<std::vector<VerifiedDownload>>;

}  // namespace lomira
