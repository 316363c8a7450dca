/*
 * Tests decode_utf8_lossy, which puts one U+FFFD in place of each maximal invalid subpart. It also
 * tests the trimmers, which strip Unicode white space from one end or both ends but leave other
 * invisible characters.
 */
#include <gtest/gtest.h>

#include "common/utf8.h"
#include "common/white_space.h"

namespace lomira {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

// In "\xF1\x80\x80\xE1\x80\xC2", F1 80 80 is one truncated subpart, E1 80 another, and the lone C2
// a third, giving three replacements. By contrast, lead bytes such as C0, or E0 followed by 80,
// fail at once, so each byte there gets its own replacement.
TEST(DecodeUtf8Lossy, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {"\x80", R},
      {"\xFF\xFE", std::string(R) + R},
      {"a\xC3", std::string("a") + R},
      {"\xE2\x82", R},                            // a truncated sequence is one subpart
      {"\xE2\x82" "A", std::string(R) + "A"},
      {"\xC0\xAF", std::string(R) + R},           // overlong lead bytes are never valid
      {"\xE0\x80\x80", std::string(R) + R + R},   // E0 needs A0..BF next
      {"\xED\xA0\x80", std::string(R) + R + R},   // surrogates
      {"\xF0\x80\x80\x80", std::string(R) + R + R + R},
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},  // beyond U+10FFFF
      {"\xF1\x80\x80\xE1\x80\xC2", std::string(R) + R + R},
      {"\xF1\x80\x80" "x", std::string(R) + "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.bytes;
}

// NEL (U+0085), the line separator and the narrow no-break space are trimmed. A lone C2 byte is
// not read as the start of a white-space character, so it stays, and so does U+200B.
TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text, end_trimmed, trimmed;
  } cases[] = {
      {" \t a b \r\n", " \t a b", "a b"},
      {"\u3000\u00A0x\u2028\u0085\u202F\u205F\u1680\u2000\u200A", "\u3000\u00A0x", "x"},
      {"x\u200B", "x\u200B", "x\u200B"},  // a zero-width space is not white space
      {"\xC2", "\xC2", "\xC2"},
      {"  \n", "", ""},
  };
  // trim_white_space_end keeps leading white space, so only the full trim reaches "a b" and "x".
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space_end(c.text), c.end_trimmed) << c.text;
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
  }
}

}  // namespace
}  // namespace lomira
