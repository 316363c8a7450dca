#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lomira::platform {

// Starting the app at login is one file among the session's login items: the file is the
// setting, so it is on while the file is there.
struct LoginItem {
  std::filesystem::path file;
  std::string content;  // what enabling writes there
};

// The app's names as the login items know it.
struct LoginItemNames {
  std::string product;     // the program's and the desktop entry's name
  std::string identifier;  // the reverse-domain identifier (launchd's label)
};

// The freedesktop autostart entry {config}/autostart/{product}.desktop, running
// `program --background`.
LoginItem xdg_autostart_entry(const std::filesystem::path& config_dir, const LoginItemNames& names,
                              const std::filesystem::path& program);
// The launchd agent {home}/Library/LaunchAgents/{identifier}.plist, running
// `program --background` when the user logs in.
LoginItem launch_agent(const std::filesystem::path& home, const LoginItemNames& names,
                       const std::filesystem::path& program);
// The one of the two for the system built for, in the user's folders ($XDG_CONFIG_HOME or
// ~/.config; the home folder on macOS). Fails without a home folder.
Result<LoginItem> login_item(const LoginItemNames& names, const std::filesystem::path& program);

bool login_item_enabled(const LoginItem& item);
// Writes the file whole (temporary file, flush, rename), creating its folder when missing.
Status enable_login_item(const LoginItem& item);
// Removes the file; one that is not there is already off.
Status disable_login_item(const LoginItem& item);

// One argument of a desktop entry's Exec key, written so that the session reads it back as
// it is: quoted when it holds a reserved character, "%" doubled, and the key's own string
// escapes applied on top.
std::string desktop_exec_argument(std::string_view argument);

}  // namespace lomira::platform
