/*
 * Builds the file that makes the app start at login, either an XDG autostart desktop entry or a
 * launchd agent plist, and turns it on or off by writing or removing that file. Both entries run
 * the program with --background, and login_item picks one at compile time from the target OS. Exec
 * arguments are escaped in two layers, desktop quoting first with the key's string escapes over
 * it. The plist's values get XML escaping.
 */
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "common/files.h"
#include "platform/dirs.h"
#include "platform/target.h"

namespace lomira::platform {
namespace {

// The characters desktop launchers treat specially in Exec arguments, and the control
// characters, which only read back unchanged inside quotes.
bool needs_quotes(std::string_view argument) {
  for (char c : argument) {
    // The cast keeps bytes of 0x80 and above out of this test, so UTF-8 paths stay unquoted.
    if (static_cast<unsigned char>(c) < 0x20) return true;
    if (std::string_view(" \"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) return true;
  }
  // An empty argument is quoted as "" so that it still reads back as one argument.
  return argument.empty();
}

// Only &, < and > are escaped. That is enough for element text, since these values go only between
// tags.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted;
  const bool quote = needs_quotes(argument);
  if (quote) quoted += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    // For example, 50% needs no quotes and is written as 50%%.
    if (c == '%') quoted += '%';  // a lone % would start a field code
  }
  if (quote) quoted += '"';
  // The key's string escapes come on top: the reader undoes them before it reads the quotes.
  std::string value;
  // Traced for a\b: the backslash forces quotes, giving "a\\b", and this pass doubles each
  // backslash again, so the file holds "a\\\\b".
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

LoginItem xdg_autostart_entry(const std::filesystem::path& config_dir, const LoginItemNames& names,
                              const std::filesystem::path& program) {
  std::string content = "[Desktop Entry]\n";
  content += "Type=Application\n";
  content += "Name=" + names.product + "\n";
  // --background is appended bare because it holds no reserved character.
  content += "Exec=" + desktop_exec_argument(program.string()) + " --background\n";
  content += "Icon=" + names.product + "\n";
  content += "X-GNOME-Autostart-enabled=true\n";
  content += "NoDisplay=false\n";
  return {config_dir / "autostart" / (names.product + ".desktop"), std::move(content)};
}

LoginItem launch_agent(const std::filesystem::path& home, const LoginItemNames& names,
                       const std::filesystem::path& program) {
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>" + xml_text(names.identifier) + "</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>" + xml_text(program.string()) + "</string>\n"
      "    <string>--background</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "  <key>LimitLoadToSessionType</key>\n"
      "  <string>Aqua</string>\n"
      "</dict>\n"
      "</plist>\n";
  return {home / "Library" / "LaunchAgents" / (names.identifier + ".plist"), std::move(content)};
}

Result<LoginItem> login_item(const LoginItemNames& names, const std::filesystem::path& program) {
  // The branch not taken is discarded, which needs target_os to be usable at compile time.
  if constexpr (std::string_view(target_os()) == "macos") {
    const auto home = home_dir();
    if (!home) return fail("no home folder");
    return launch_agent(*home, names, program);
  } else {
    const auto config = config_base_dir();
    // config_base_dir is empty only when $XDG_CONFIG_HOME is not absolute and no home folder is
    // found, hence the same message.
    if (!config) return fail("no home folder");
    return xdg_autostart_entry(*config, names, program);
  }
}

bool login_item_enabled(const LoginItem& item) {
  struct stat st{};
  // Any entry that stat reaches counts as on, even one enable did not write. A dangling link
  // counts as off, since stat follows it.
  return ::stat(item.file.c_str(), &st) == 0;
}

Status enable_login_item(const LoginItem& item) {
  const auto folder = item.file.parent_path();
  if (auto made = platform::create_directories(folder); !made) {
    return fail("Failed to create " + folder.string() + ": " + made.error(), made.failure().errnum);
  }
  // replace_file's default mode overwrites an entry already there, so enabling twice rewrites the
  // same content.
  if (auto written = replace_file(item.file, item.content); !written) {
    return file_error(item.file.string(), written.failure());
  }
  return ok();
}

Status disable_login_item(const LoginItem& item) {
  if (::unlink(item.file.c_str()) == 0) {
    // Flushed like a write, so that the setting holds after a crash; the file is gone either way.
    (void)sync_directory(item.file.parent_path());
    return ok();
  }
  if (errno == ENOENT) return ok();
  // errno is saved before building the message, since the string work and sys_error may change it.
  const int errnum = errno;
  return fail("Failed to remove " + item.file.string() + ": " + sys_error(errnum), errnum);
}

}  // namespace lomira::platform
