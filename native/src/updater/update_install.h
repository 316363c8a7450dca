#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lomira {

// The text after the last dot of the last path component; none for a name whose only dot
// is its first character, or without a dot.
std::optional<std::string> update_extension(const std::filesystem::path& path);

// The program and arguments that hand the update to the system, or none for a file that is
// not an installer of `os`: on macOS `open -W` for dmg and `open` for pkg and app; on Linux
// `xdg-open` for deb, rpm and AppImage. Extensions compare exactly.
std::optional<std::vector<std::string>> update_open_command(const std::filesystem::path& path, std::string_view os);

// Opens the update without waiting for it; then, when `restart` is given, waits
// `restart_delay` on this thread and calls it, whether or not anything was opened.
Status install_update(const std::filesystem::path& path, std::string_view os,
                      const std::function<void()>& restart, std::chrono::milliseconds restart_delay);

}  // namespace lomira
