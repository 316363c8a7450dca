#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace lomira::platform {

// The user's home folder: $HOME, else the password database's. None when neither names one.
std::optional<std::filesystem::path> home_dir();

// The per-user configuration base (Linux): $XDG_CONFIG_HOME when absolute, else ~/.config.
// None without a home directory.
std::optional<std::filesystem::path> config_base_dir();

// The per-user application-data base: $XDG_DATA_HOME or ~/.local/share on Linux,
// ~/Library/Application Support on macOS. None without a home directory. An application's
// folder in it is the caller's to name.
std::optional<std::filesystem::path> app_data_base_dir();

// The user's Downloads folder: on Linux XDG_DOWNLOAD_DIR from user-dirs.dirs in
// $XDG_CONFIG_HOME (default ~/.config), else ~/Downloads; on macOS ~/Downloads. None
// without a home directory. The folder is not created.
std::optional<std::filesystem::path> downloads_dir();

// Creates a directory and its missing parents (mode 0777 before the umask).
Status create_directories(const std::filesystem::path& dir);

}  // namespace lomira::platform
