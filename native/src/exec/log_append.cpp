#include "exec/log_append.h"

#include <fcntl.h>

#include "common/files.h"

namespace lomira {

void append_to_log(const std::filesystem::path& path, std::string_view text) {
  if (text.empty()) return;
  if (auto fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, Links::refuse)) write_all(fd->get(), text);
}

static void add_line(std::string& out, std::string_view line) {
  if (!is_valid_utf8(line)) return;
  out.append(line);
  out.push_back('\n');
}

std::string LineSplitter::feed(std::string_view bytes) {
  const std::size_t last = bytes.rfind('\n');
  if (last == std::string_view::npos) {
    pending_.append(bytes);
    return {};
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
  return out;
}

std::string LineSplitter::finish() {
  std::string out;
  if (!pending_.empty()) add_line(out, pending_);
  pending_.clear();
  return out;
}

}  // namespace lomira
