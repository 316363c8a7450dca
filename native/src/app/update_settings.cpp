#include "app/update_settings.h"

#include "build_settings.h"

namespace lomira {

UpdateSettings build_update_settings() { return UpdateSettings{build::update_check_url, build::update_pubkey}; }

}  // namespace lomira
