#pragma once

#include <optional>
#include <string>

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

}  // namespace lomira
