#pragma once

#include <filesystem>
#include <string_view>

namespace lomira {

// Appends text to a log file by its path, in one open-append-close, creating the file
// (0666 before the umask) if it is missing. Only a regular file is written: never through a
// link, never into a FIFO or device. Failures are ignored: a running script's log
// must never stop the script, and the file may be emptied or deleted at any moment.
void append_to_log(const std::filesystem::path& path, std::string_view text);

}  // namespace lomira
