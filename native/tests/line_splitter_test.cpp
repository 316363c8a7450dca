#include "exec/line_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lomira {
namespace {

TEST(LineSplitter, CutsLinesAsTheLogWantsThem) {
  struct Case {
    std::vector<std::string> reads;
    std::string logged;
  } cases[] = {
      {{"a\nb\n"}, "a\nb\n"},
      {{"a\r\nb\r\n"}, "a\nb\n"},
      {{"lone\rcr\n"}, "lone\rcr\n"},
      {{"no end"}, "no end\n"},
      {{"\n\n"}, "\n\n"},
      {{"sp", "lit\r", "\nrest", "\n"}, "split\nrest\n"},
      {{"ok\n\xff\xfe\nok2\n"}, "ok\nok2\n"},
      {{"caf\xc3", "\xa9\n"}, "caf\xc3\xa9\n"},
      {{"cut\xc3", "\nnext\n"}, "next\n"},
      {{"a\nb\r", "\n\xff\nc\n", "d"}, "a\nb\nc\nd\n"},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    std::string logged;
    for (const auto& r : c.reads) logged += splitter.feed(r);
    logged += splitter.finish();
    EXPECT_EQ(logged, c.logged) << c.reads[0];
  }
}

// A line without end is written out in pieces, cut between characters, so what waits for
// the line's end stays small however long the line gets (a script printing 200 MB without
// a line feed).
TEST(LineSplitter, WritesALineWithoutEndInBoundedPieces) {
  constexpr std::size_t kGenerousBound = 128 * 1024;
  struct Case {
    const char* name;
    std::string read;  // repeated
    std::size_t total;
  } cases[] = {
      {"200 MB in reads of 8 KiB", std::string(8192, 'x'), 200u * 1000 * 1000},
      {"two-byte characters in reads of 8191 bytes", [] {
         std::string s;
         while (s.size() < 8190) s += "\xc3\xa9";
         return s + "a";
       }(), 4u * 1000 * 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineSplitter splitter;
    std::size_t fed = 0, most_buffered = 0, longest_piece = 0;
    bool same = true;
    std::size_t compared = 0;  // bytes of the input the pieces have matched so far
    auto check = [&](const std::string& out) {
      std::size_t start = 0;
      for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        longest_piece = std::max(longest_piece, nl - start);
        for (std::size_t i = start; i < nl && same; ++i, ++compared)
          same = out[i] == c.read[compared % c.read.size()];
      }
    };
    while (fed < c.total) {
      check(splitter.feed(c.read));
      fed += c.read.size();
      most_buffered = std::max(most_buffered, splitter.buffered());
    }
    check(splitter.finish());
    EXPECT_TRUE(same);
    EXPECT_EQ(compared, fed);
    EXPECT_LE(most_buffered, kGenerousBound);
    EXPECT_LE(longest_piece, kGenerousBound);
  }
}

// A carriage return at the place where a long line is cut still belongs to the line end
// that may follow.
TEST(LineSplitter, KeepsACarriageReturnForTheLineFeedThatMayFollow) {
  for (std::size_t length = 65500; length < 65600; ++length) {
    LineSplitter splitter;
    std::string logged = splitter.feed(std::string(length, 'x') + "\r");
    logged += splitter.feed("\nnext\n");
    logged += splitter.finish();
    logged.erase(std::remove(logged.begin(), logged.end(), '\n'), logged.end());
    ASSERT_EQ(logged, std::string(length, 'x') + "next") << length;
  }
}

}  // namespace
}  // namespace lomira
