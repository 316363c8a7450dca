#pragma once

#include <string>

namespace lomira {

// What the update commands are given: the update-check base URL and the minisign public
// key (base64 of the key file). The program passes the build's own; a test build passes
// a loopback server and a test key.
struct UpdateSettings {
  std::string check_url;
  std::string public_key;
};

UpdateSettings build_update_settings();

}  // namespace lomira
