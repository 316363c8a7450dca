/*
 * Checks and repairs UTF-8 text. is_valid_utf8 decodes each multi-byte sequence into its code
 * point and rejects it if the value is out of range. decode_utf8_lossy walks the input one
 * sequence at a time, tracking the range allowed for the next byte.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace lomira {

static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      // Plain ASCII, the bulk of scripts and JSON, is skipped eight bytes at a time.
      std::uint64_t word;
      while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0)) p += 8;
      // The eight-byte loop stops before a word that holds a byte of 0x80 or above, or near the
      // end; this takes at most one more ASCII byte, and a non-ASCII byte is handled on the next
      // pass.
      if (p < end && *p < 0x80) ++p;
      continue;
    }
    int len;
    unsigned min;
    if (c >= 0xC2 && c <= 0xDF) len = 1, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 2, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 3, min = 0x10000;
    else return false;
    if (end - p < len + 1) return false;
    // The lead byte keeps 5, 4 or 3 payload bits for len 1, 2 or 3: E2 82 AC gives 0x2, then 0x82,
    // then 0x20AC.
    unsigned cp = c & (0x3F >> len);
    for (int i = 1; i <= len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // min catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += len + 1;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t start = 0;  // first byte of the sequence being read
  int needed = 0, seen = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      start = i;
      ++i;
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // These bounds narrow only the second byte of the sequence and are reset to 80..BF once
        // that byte is accepted.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        out += kReplacement;
      }
      continue;
    }
    // i is not advanced, so the rejected byte is read again as a lead byte: E0 80 gives one U+FFFD
    // for E0 and another for 80.
    if (b < lower || b > upper) {
      // The sequence so far is one malformed subpart; this byte starts afresh.
      needed = seen = 0;
      lower = 0x80, upper = 0xBF;
      out += kReplacement;
      continue;
    }
    lower = 0x80, upper = 0xBF;
    ++i;
    if (++seen == needed) {
      out.append(bytes.substr(start, i - start));
      needed = seen = 0;
    }
  }
  // A sequence cut off by the end of the input counts as one subpart, so a trailing E2 82 gives a
  // single U+FFFD.
  if (needed != 0) out += kReplacement;
  return out;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  return is_valid_utf8(text.substr(at, n)) ? n : 0;
}

}  // namespace lomira
