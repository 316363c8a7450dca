/*
 * Builds the update-check request from the user's identity, fetches it within the update-check
 * limits, and turns the JSON reply into the result sent to the page. The reply is read strictly,
 * and both the current and the offered versions are parsed as semantic versions. An update is
 * available only when the offered version ranks strictly higher. In that case the reply's URL and
 * signature are also stored, under its lock, in the shared remembered offer that a later download
 * is checked against.
 */
#include "updater/update_check.h"

#include <iostream>

#include "common/strict_json.h"
#include "updater/http_client.h"
#include "updater/semver.h"
#include "updater/update_limits.h"

namespace lomira {
namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

void print_line(const std::string& line) { std::cout << line + "\n" << std::flush; }

// The versions major releases apart: from before 1.0.0 to 3.0.0 or later an update is forced.
bool is_forced(const SemVer& latest, const SemVer& current) {
  // Example: current 0.9.2 with latest 3.1.0 is forced. Current 1.0.0, or latest 2.9.9, is not. A
  // pre-release such as 1.0.0-rc ranks below 1.0.0, so it counts as before it.
  static const SemVer force_from{3, 0, 0, {}, {}};
  static const SemVer stable{1, 0, 0, {}, {}};
  return latest >= force_from && current < stable;
}

// Both versions are set to the same text, so the page sees no newer version.
UpdateCheckResult no_update(const std::string& version) {
  UpdateCheckResult result;
  result.latest_version = version;
  result.current_version = version;
  return result;
}

}  // namespace

Result<VersionResponse> version_response_from_text(std::string_view text) {
  LOMIRA_TRY(const Json json, parse_json_strict(text));
  LOMIRA_TRY_STATUS(expect_record(json, "struct VersionResponse"));
  VersionResponse reply;
  LOMIRA_TRY_STATUS(
      read_required_texts(json, {{"version", &reply.version}, {"url", &reply.url}, {"signature", &reply.signature}}));
  // A missing or null "notes" leaves the notes empty; any other non-string value is an error.
  if (auto it = json.find("notes"); it != json.end() && !it->is_null()) {
    LOMIRA_TRY(reply.notes, read_text(*it));
  }
  return reply;
}

Json to_json(const UpdateCheckResult& result) {
  Json json = Json::object();
  json["update_available"] = result.update_available;
  json["force_update"] = result.force_update;
  json["latest_version"] = result.latest_version;
  json["current_version"] = result.current_version;
  json["download_url"] = optional_text(result.download_url);
  json["release_notes"] = optional_text(result.release_notes);
  json["download_progress"] = nullptr;
  json["download_status"] = optional_text(result.download_status);
  json["signature"] = optional_text(result.signature);
  return json;
}

std::string update_request_url(std::string_view base_url, const UserInfo& identity) {
  return std::string(base_url) + "?uuid=" + identity.uuid + "&install_time=" + identity.install_time +
         "&version=" + identity.version + "&platform=" + identity.platform + "&arch=" + identity.arch;
}

Result<UpdateCheckResult> check_for_updates(std::string_view base_url, const UserInfo& identity,
                                            RememberedOffer& offer) {
  const std::string url = update_request_url(base_url, identity);
  print_line("检查更新URL: " + url);

  auto response = http_get(url, kUpdateCheckLimits);
  // Failing to reach the server still counts as success: a result with no update, the error line
  // as its release notes and "server_unreachable" as its status.
  if (!response) {
    const std::string line = "无法连接到更新服务器: " + response.error();
    print_line(line);
    UpdateCheckResult result = no_update(identity.version);
    result.release_notes = line;
    result.download_status = "server_unreachable";
    return result;
  }
  // 204 is checked before body_error, so a 204 means no update even when its body could not be
  // read.
  if (response->status == 204) return no_update(identity.version);
  // A body cut off by the size limit or a time-out is an error, unlike an unreachable server.
  if (response->body_error) return fail(*response->body_error);

  LOMIRA_TRY(auto reply, version_response_from_text(response->body));
  LOMIRA_TRY(const SemVer current, parse_semver(identity.version));
  LOMIRA_TRY(const SemVer latest, parse_semver(reply.version));

  UpdateCheckResult result;
  // Equal or older versions offer nothing. Build metadata is weighed too, so 1.2.0+2 counts as
  // newer than 1.2.0+1.
  result.update_available = latest > current;
  result.force_update = is_forced(latest, current);
  result.latest_version = reply.version;
  result.current_version = identity.version;
  // The remembered offer is replaced only here. A reply without an update leaves any earlier offer
  // in place.
  if (result.update_available) {
    result.download_url = reply.url;
    result.release_notes = reply.notes;
    result.signature = reply.signature;
    *offer.lock() = OfferedUpdate{reply.url, reply.signature};
  }
  return result;
}

}  // namespace lomira
