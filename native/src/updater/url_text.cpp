/*
 * Percent-encodes a URL typed as text, scanning it once while Part tracks whether the scan is in
 * the authority, path, query or fragment, and needs_encoding decides each byte by that part.
 */
#include "updater/url_text.h"

#include <cstdio>

namespace lomira {
namespace {

enum class Part { authority, path, query, fragment };

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

bool needs_encoding(unsigned char c, Part part) {
  if (part == Part::authority) return false;  // the URL parser judges the host itself
  if (c < 0x20 || c == 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') return true;
  switch (part) {
    case Part::authority:
      return false;
    case Part::path:
      return c == '?' || c == '`' || c == '{' || c == '}' || c == '#';
    case Part::query:
      return c == '\'' || c == '#';
    case Part::fragment:
      return c == '`';
  }
  return false;
}

}  // namespace

std::string encode_url_text(std::string_view text) {
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);

  std::string out;
  out.reserve(text.size() + 16);
  // The scheme and "//" are copied as they are; the authority runs to the first "/", "?" or "#".
  Part part = Part::authority;
  std::size_t i = 0;
  if (auto sep = text.find("://"); sep != std::string_view::npos) {
    out.append(text.substr(0, sep + 3));
    i = sep + 3;
  } else {
    // Without "://" the whole text is read as a path, so a "?" in it still starts the query.
    part = Part::path;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // A "?" or "#" that ends the authority first switches to path, and the checks below then move
    // on at once to query or fragment.
    if (part == Part::authority && (c == '/' || c == '?' || c == '#')) part = Part::path;
    if (part == Part::path && c == '?') {
      part = Part::query;
      out += '?';
      continue;
    }
    if ((part == Part::path || part == Part::query) && c == '#') {
      part = Part::fragment;
      out += '#';
      continue;
    }
    if (needs_encoding(c, part)) {
      char buf[4];
      // Three characters and the terminator exactly fill the four-byte buffer.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace lomira
