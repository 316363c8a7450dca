#include "exec/line_splitter.h"

#include "common/utf8.h"

namespace lomira {

static void add_line(std::string& out, std::string_view line) {
  if (!is_valid_utf8(line)) return;
  out.append(line);
  out.push_back('\n');
}

// A line without its end is written out in pieces of at most this size, so whatever a
// script prints, a reader holds little of it.
static constexpr std::size_t kLongestPending = 64 * 1024;

std::string LineSplitter::feed(std::string_view bytes) {
  const std::size_t last = bytes.rfind('\n');
  if (last == std::string_view::npos) {
    pending_.append(bytes);
    std::string out;
    cut_long_line(out);
    return out;
  }
  std::string complete = std::move(pending_);
  complete.append(bytes.substr(0, last + 1));
  pending_.assign(bytes.substr(last + 1));
  // Usual case: no carriage return and all valid UTF-8 (text is valid exactly when each of
  // its lines is), so the lines go in as they are.
  if (complete.find('\r') == std::string::npos && is_valid_utf8(complete)) return complete;

  std::string out;
  std::string_view text = complete;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    add_line(out, line);
    text.remove_prefix(newline + 1);
  }
  cut_long_line(out);
  return out;
}

void LineSplitter::cut_long_line(std::string& out) {
  while (pending_.size() > kLongestPending) {
    std::size_t cut = kLongestPending;
    // Between two characters: not before a UTF-8 continuation byte (at most three).
    for (int i = 0; i < 3 && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80; ++i) --cut;
    // A carriage return waits: it may be half of the line end.
    if (pending_[cut - 1] == '\r') --cut;
    add_line(out, std::string_view(pending_).substr(0, cut));
    pending_.erase(0, cut);
  }
}

std::string LineSplitter::finish() {
  std::string out;
  if (!pending_.empty()) add_line(out, pending_);
  pending_.clear();
  return out;
}

}  // namespace lomira
