#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "identity/user_info.h"
#include "updater/offered_update.h"

namespace lomira {

// The update-check endpoint's reply.
struct VersionResponse {
  std::string version;
  std::string url;
  std::optional<std::string> notes;
  std::string signature;
};

// `version`, `url` and `signature` are required strings, `notes` a string or null; other
// keys are ignored; nothing but white space may follow the object.
Result<VersionResponse> version_response_from_text(std::string_view text);

// What the page is told. The download progress is never known here and goes out as null.
struct UpdateCheckResult {
  bool update_available = false;
  bool force_update = false;
  std::string latest_version;
  std::string current_version;
  std::optional<std::string> download_url;
  std::optional<std::string> release_notes;
  std::optional<std::string> download_status;
  std::optional<std::string> signature;
};

Json to_json(const UpdateCheckResult& result);

// The base URL followed by the identity as query keys, values inserted as they are.
std::string update_request_url(std::string_view base_url, const UserInfo& identity);

// Asks the endpoint about a newer version than identity.version. An unreachable endpoint is a
// result ("server_unreachable"), not an error; an unreadable reply or version is an error.
// A reply that offers an update replaces the remembered offer.
Result<UpdateCheckResult> check_for_updates(std::string_view base_url, const UserInfo& identity,
                                            RememberedOffer& offer);

}  // namespace lomira
