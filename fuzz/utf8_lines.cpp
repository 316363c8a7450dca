// The UTF-8 decoder and the line splitter of task logs. The decoder's output is valid UTF-8
// and decodes to itself; the splitter gives the same lines however the bytes are cut into
// reads, every line valid UTF-8 and ending in one line feed.
#include <string>

#include "common/utf8.h"
#include "exec/line_splitter.h"
#include "fuzz_check.h"

namespace {

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = lomira::utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string split_whole(std::string_view bytes) {
  lomira::LineSplitter lines;
  return lines.feed(bytes) + lines.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lomira;
  const std::string_view text = fuzz::text_of(data, size);

  const std::string decoded = decode_utf8_lossy(text);
  fuzz::check(valid_utf8(decoded), "the decoder's output is valid UTF-8");
  fuzz::check(decode_utf8_lossy(decoded) == decoded, "valid UTF-8 decodes to itself");
  fuzz::check(valid_utf8(text) == (decoded == text), "only malformed input is changed");

  // The first byte says where the reads are cut: every (first byte % 7 + 1) bytes.
  if (text.empty()) return 0;
  const std::size_t step = static_cast<unsigned char>(text[0]) % 7 + 1;
  const std::string_view stream = text.substr(1);
  LineSplitter lines;
  std::string pieces;
  for (std::size_t at = 0; at < stream.size(); at += step) pieces += lines.feed(stream.substr(at, step));
  pieces += lines.finish();
  fuzz::check(pieces == split_whole(stream), "the lines do not depend on how the reads are cut");
  fuzz::check(valid_utf8(pieces), "lines are valid UTF-8");
  fuzz::check(pieces.empty() || pieces.back() == '\n', "every line ends with a line feed");
  return 0;
}
