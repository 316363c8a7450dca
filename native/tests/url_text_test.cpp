/*
 * Tests that encode_url_text percent-encodes only bytes a URL cannot hold literally. It keeps
 * reserved characters and escapes such as %41, and drops surrounding white space and embedded tabs
 * and newlines.
 */
#include "updater/url_text.h"

#include <gtest/gtest.h>

namespace lomira {
namespace {

TEST(EncodeUrlText, EncodesOnlyWhatAUrlMayNotHoldLiterally) {
  // Where a byte sits matters. "`{}" stay as they are in a query, but in the path "{e}" becomes
  // %7Be%7D, and "`" in the fragment becomes %60. Each byte of é and the control byte 0x01 are
  // encoded separately.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/lomira/api/check-update/?uuid=ab-12&install_time=2025-03-01 09:05:07&version=0.1.1",
       "https://h/lomira/api/check-update/?uuid=ab-12&install_time=2025-03-01%2009:05:07&version=0.1.1"},
      {"http://h/a?x=1+2&y=%41&z=a/b:c@d;e,f=g$h!*()~", "http://h/a?x=1+2&y=%41&z=a/b:c@d;e,f=g$h!*()~"},
      {"http://h/a?q=\"<'>`{}", "http://h/a?q=%22%3C%27%3E`{}"},
      {"http://h/a b/c\"d{e}?q", "http://h/a%20b/c%22d%7Be%7D?q"},
      {"http://h/p?q=\xC3\xA9", "http://h/p?q=%C3%A9"},
      {"http://h/p?q=a#frag ment`", "http://h/p?q=a#frag%20ment%60"},
      {"  http://h/p?a\tb\nc=1 \n", "http://h/p?abc=1"},
      {"http://h/p?q=\x01x", "http://h/p?q=%01x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encode_url_text(in), out) << in;
}

}  // namespace
}  // namespace lomira
