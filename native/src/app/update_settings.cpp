#include "app/update_settings.h"

#include <string_view>

#include "build_settings.h"

namespace lomira {

// The base64 of a minisign public-key file is always this long.
static_assert(std::string_view(build::update_pubkey).size() == 152, "LOMIRA_UPDATE_PUBKEY is not a minisign public key");

UpdateSettings build_update_settings() { return UpdateSettings{build::update_check_url, build::update_pubkey}; }

}  // namespace lomira
