/*
 * Trims Unicode white space from either end of UTF-8 text. It repeatedly measures one white-space
 * character at the edge and removes it; the results are views into the caller's text.
 */
#include "common/white_space.h"

#include <array>

namespace lomira {
namespace {

// The non-ASCII White_Space code points, UTF-8 encoded.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
};
constexpr std::string_view kIdeographicSpace = "\u3000";

// Covers space and the range from tab to carriage return.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white space character that `text` ends with (or starts with), 0 for none.
std::size_t space_at_end(std::string_view text) {
  if (text.empty()) return 0;
  // The last byte of a multi-byte UTF-8 sequence is never below 0x80, so an ASCII blank found at
  // the end is a whole character.
  if (is_ascii_space(text.back())) return 1;
  for (std::string_view s : kWideSpaces)
    if (text.ends_with(s)) return s.size();
  return text.ends_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

std::size_t space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  for (std::string_view s : kWideSpaces)
    if (text.starts_with(s)) return s.size();
  return text.starts_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim_white_space_start(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_start(trim_white_space_end(text));
}

}  // namespace lomira
