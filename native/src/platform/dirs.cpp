/*
 * Resolves per-user folders. The home folder comes from $HOME, else the password database. The
 * config and data bases come from absolute XDG variables, else home-relative defaults (macOS data
 * under Library/Application Support). Downloads comes from user-dirs.dirs on non-Apple systems. A
 * result is empty only when a home folder is needed and none is found. Only create_directories
 * creates anything.
 */
#include "platform/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "common/files.h"

namespace lomira::platform {

std::optional<std::filesystem::path> home_dir() {
  // An empty $HOME counts as unset and falls back to the password database.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> config_base_dir() {
  // XDG: a relative $XDG_CONFIG_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config";
}

namespace {

#if !defined(__APPLE__)
// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs file: a double-quoted "$HOME/…" or
// absolute path, with backslash escapes. Anything else is ignored.
std::optional<std::filesystem::path> xdg_download_dir(const std::filesystem::path& config_dir,
                                                      const std::filesystem::path& home) {
  std::ifstream in(config_dir / "user-dirs.dirs");
  constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    // At least the opening quote and one more character are needed.
    if (rest.size() < 2 || rest.front() != '"') continue;
    rest.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // A backslash copies the next character literally. A backslash at the very end is kept as
      // itself.
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    // A value with no closing quote is skipped, as is anything after the closing quote.
    if (!closed) continue;
    // "$HOME/Dl" gives {home}/Dl, because relative_path drops the leading slash. "$HOMEX" matches
    // neither branch and is ignored.
    if (value == "$HOME" || value.starts_with("$HOME/"))
      found = home / std::filesystem::path(value.substr(5)).relative_path();
    else if (value.starts_with("/"))
      found = std::filesystem::path(value);
  }
  // A later valid line overrides an earlier one, so the last one wins.
  return found;
}
#endif

}  // namespace

std::optional<std::filesystem::path> downloads_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
#if !defined(__APPLE__)
  // Dereferencing is sound here: config_base_dir is empty only without a home folder, and one was
  // found above.
  if (auto dir = xdg_download_dir(*config_base_dir(), *home)) return dir;
#endif
  return *home / "Downloads";
}

std::optional<std::filesystem::path> app_data_base_dir() {
#if defined(__APPLE__)
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support";
#else
  // XDG: a relative $XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
#endif
}

Status create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing folder is not an error; only a real failure's code is passed on as an errno value.
  if (ec) return fail_errno(ec.value());
  return ok();
}

}  // namespace lomira::platform
