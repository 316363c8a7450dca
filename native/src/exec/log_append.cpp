/*
 * Appends text in one open, write and close; empty text returns first, so it creates no missing
 * file.
 */
#include "exec/log_append.h"

#include <fcntl.h>

#include "common/files.h"
#include "common/utf8.h"

namespace lomira {

void append_to_log(const std::filesystem::path& path, std::string_view text) {
  if (text.empty()) return;
  if (auto fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, Links::refuse)) (void)write_all(fd->get(), text);
}

}  // namespace lomira
