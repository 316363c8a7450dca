/*
 * Classifies and builds addresses around the application's own origin: page addresses match a
 * case-insensitive prefix, relative page settings become origin addresses, and four schemes are
 * picked out for the system handler.
 */
#include "shell/page_origin.h"

#include <algorithm>
#include <cctype>

namespace lomira::shell {

static std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_page_url(std::string_view url) {
  const std::string prefix = std::string(kPageOrigin) + "/";
  // The prefix includes the slash after the host, so a host that merely starts with "localhost" is
  // not the origin.
  if (url.size() < prefix.size() || lower(url.substr(0, prefix.size())) != prefix) return false;
  return true;
}

std::string resolve_page_url(std::string_view url) {
  if (is_page_url(url)) return std::string(url);
  // A scheme before any "/", "?" or "#" makes it an address of somewhere else.
  const auto colon = url.find(':');
  const auto first_separator = url.find_first_of("/?#");
  if (colon != std::string_view::npos && (first_separator == std::string_view::npos || colon < first_separator))
    return {};
  if (url.starts_with("//")) return {};
  while (url.starts_with("/")) url.remove_prefix(1);
  return std::string(kPageOrigin) + "/" + std::string(url);
}

bool is_external_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower(url.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace lomira::shell
