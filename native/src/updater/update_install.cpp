/*
 * Turns a downloaded update into the system command that opens it and runs that command detached,
 * then optionally calls a restart callback after a delay, with update_open_command choosing the
 * opener from update_extension and the OS name.
 */
#include "updater/update_install.h"

#include <thread>

#include "platform/process.h"

namespace lomira {

std::optional<std::string> update_extension(const std::filesystem::path& path) {
  std::string_view text = path.native();
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  auto slash = text.rfind('/');
  std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  // Without this check, ".." would give an empty extension from its second dot. Examples:
  // "a/b.tar.gz/" gives "gz", ".bashrc" gives none, and "/" keeps one slash and gives an empty
  // name with no dot.
  if (name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::optional<std::vector<std::string>> update_open_command(const std::filesystem::path& path, std::string_view os) {
  const auto extension = update_extension(path);
  if (!extension) return std::nullopt;
  // A path that starts with "-" would be read as an option by the opener.
  std::string target = path.native();
  if (target.starts_with("-")) target = "./" + target;
  if (os == "macos") {
    if (*extension == "dmg") return std::vector<std::string>{"open", "-W", target};
    if (*extension == "pkg" || *extension == "app") return std::vector<std::string>{"open", target};
  } else if (os == "linux") {
    if (*extension == "deb" || *extension == "rpm" || *extension == "AppImage")
      return std::vector<std::string>{"xdg-open", target};
  }
  return std::nullopt;
}

Status install_update(const std::filesystem::path& path, std::string_view os,
                      const std::function<void()>& restart, std::chrono::milliseconds restart_delay) {
  if (auto command = update_open_command(path, os)) {
    // A failed spawn returns before the restart, while a file with no opener still reaches the
    // restart.
    LOMIRA_TRY_STATUS(platform::spawn_detached(*command));
  }
  if (restart) {
    std::this_thread::sleep_for(restart_delay);
    restart();
  }
  return ok();
}

}  // namespace lomira
