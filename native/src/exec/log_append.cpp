#include "exec/log_append.h"

#include <fcntl.h>

#include "common/files.h"

namespace lomira {

void append_to_log(const std::filesystem::path& path, std::string_view text) {
  if (text.empty()) return;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.valid()) write_all(fd.get(), text);
}

static void add_line(std::string& out, std::string_view line) {
  if (!is_valid_utf8(line)) return;
  out.append(line);
  out.push_back('\n');
}

std::string LineSplitter::feed(std::string_view bytes) {
  std::string out;
  std::size_t newline = bytes.find('\n');
  if (newline == std::string_view::npos) {
    pending_.append(bytes);
    return out;
  }
  // The first line may have begun in an earlier read.
  pending_.append(bytes.substr(0, newline));
  std::string_view line = pending_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  add_line(out, line);
  pending_.clear();
  bytes.remove_prefix(newline + 1);
  while ((newline = bytes.find('\n')) != std::string_view::npos) {
    line = bytes.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    add_line(out, line);
    bytes.remove_prefix(newline + 1);
  }
  pending_.assign(bytes);
  return out;
}

std::string LineSplitter::finish() {
  std::string out;
  if (!pending_.empty()) add_line(out, pending_);
  pending_.clear();
  return out;
}

}  // namespace lomira
