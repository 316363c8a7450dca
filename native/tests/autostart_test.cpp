/*
 * Checks how login items are built and managed. This covers the quoting of a program path in a
 * desktop entry's Exec line, the texts of the XDG autostart entry and the macOS launch agent, and
 * how the autostart folder follows the environment. It also covers writing and removing the item,
 * its error messages, validation by desktop-file-validate, and the get_autostart and set_autostart
 * commands run through the CLI. On non-Apple systems the entry is also read back with GLib to show
 * each path survives unchanged.
 */
#include "platform/autostart.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/strict_json.h"
#include "test_support.h"

#if !defined(__APPLE__)
#include <glib.h>
#endif

namespace lomira::platform {
namespace {

using namespace lomira::test;

const LoginItemNames kNames{"lomira", "com.lomira.app"};

TEST(DesktopExecArgument, QuotesAndEscapesAsLaunchersReadThem) {
  struct Case {
    const char* argument;
    const char* written;
  };
  const std::vector<Case> cases{
      {"/usr/bin/lomira", "/usr/bin/lomira"},
      {"/opt/my apps/lomira", R"("/opt/my apps/lomira")"},
      {"/opt/50%/lomira", "/opt/50%%/lomira"},
      {"/opt/a\"b/lomira", R"("/opt/a\\"b/lomira")"},
      {"/opt/$HOME/lomira", R"("/opt/\\$HOME/lomira")"},
      {"/opt/a\\b/lomira", R"("/opt/a\\\\b/lomira")"},
      {"/opt/it's/lomira", R"("/opt/it's/lomira")"},
      {"/opt/a`b`/lomira", R"("/opt/a\\`b\\`/lomira")"},
      {"/opt/tab\there/lomira", R"("/opt/tab\there/lomira")"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.written) << c.argument;
}

#if !defined(__APPLE__)
// The entry is read back the way GLib's launcher reads it: the key's string escapes, then the
// quoting (g_shell_parse_argv), then the field codes ("%%" is "%").
std::vector<std::string> exec_as_read(const std::string& entry) {
  // Any failed step leaves the list empty, which can never equal the expected arguments, so the
  // test fails rather than crashes.
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv_out;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      for (gchar** a = argv; *a; ++a) {
        std::string arg = *a;
        // Each "%%" shrinks to "%": one of the pair is erased and the search resumes just past the
        // kept one, so "50%%%%" becomes "50%%".
        for (std::size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) arg.erase(at, 1);
        argv_out.push_back(arg);
      }
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return argv_out;
}

TEST(XdgAutostartEntry, EveryProgramPathReadsBackUnchanged) {
  // The paths cover spaces, a literal percent, each specially quoted character, a newline and
  // non-ASCII text, and each must return as the first argument followed by --background.
  for (const char* program : {"/usr/bin/lomira", "/home/me/my apps/lomira", "/opt/50% off/lomira",
                              "/opt/\"quoted\" $dir/a\\b/`x`/lomira", "/opt/new\nline/lomira", "/opt/它的 应用/lomira"}) {
    const LoginItem item = xdg_autostart_entry("/cfg", kNames, program);
    EXPECT_EQ(exec_as_read(item.content), (std::vector<std::string>{program, "--background"})) << program;
  }
}
#endif

TEST(XdgAutostartEntry, IsTheProductsEntryInTheAutostartFolder) {
  // The file takes its name from the first of the two names, and Exec quotes the path because it
  // holds a space.
  const LoginItem item = xdg_autostart_entry("/home/me/.config", kNames, "/opt/my apps/lomira");
  EXPECT_EQ(item.file, "/home/me/.config/autostart/lomira.desktop");
  EXPECT_EQ(item.content,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=lomira\n"
            "Exec=\"/opt/my apps/lomira\" --background\n"
            "Icon=lomira\n"
            "X-GNOME-Autostart-enabled=true\n"
            "NoDisplay=false\n");
}

TEST(LaunchAgent, IsTheIdentifiersPlistInTheUsersLaunchAgents) {
  // The file name and Label come from the second name, and the &, < and > in the path are written
  // as XML entities.
  const LoginItem item = launch_agent("/Users/me", kNames, "/Applications/R&D <tools>/lomira.app/Contents/MacOS/lomira");
  EXPECT_EQ(item.file, "/Users/me/Library/LaunchAgents/com.lomira.app.plist");
  EXPECT_EQ(item.content,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "  <key>Label</key>\n"
            "  <string>com.lomira.app</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array>\n"
            "    <string>/Applications/R&amp;D &lt;tools&gt;/lomira.app/Contents/MacOS/lomira</string>\n"
            "    <string>--background</string>\n"
            "  </array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "  <key>LimitLoadToSessionType</key>\n"
            "  <string>Aqua</string>\n"
            "</dict>\n"
            "</plist>\n");
}

#if !defined(__APPLE__)
TEST(LoginItem, FollowsXdgConfigHomeElseTheHomeFolder) {
  TempDir dir;
  // HOME points into the temporary folder so that the fallback folder lands there too.
  const ScopedEnv home("HOME", (dir.path() / "home").string());
  struct Case {
    std::optional<std::string> xdg_config_home;
    fs::path folder;
  };
  // Each case sets or clears XDG_CONFIG_HOME for one call, and the entry is expected as
  // lomira.desktop inside the chosen autostart folder.
  const std::vector<Case> cases{
      {(dir.path() / "cfg").string(), dir.path() / "cfg" / "autostart"},
      {std::nullopt, dir.path() / "home" / ".config" / "autostart"},
      {"relative/cfg", dir.path() / "home" / ".config" / "autostart"},  // not absolute: ignored
  };
  for (const Case& c : cases) {
    const ScopedEnv config("XDG_CONFIG_HOME", c.xdg_config_home);
    auto item = login_item(kNames, "/usr/bin/lomira");
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->file, c.folder / "lomira.desktop");
  }
}
#endif

TEST(LoginItem, EnablingWritesTheFileAndDisablingRemovesIt) {
  TempDir dir;
  const LoginItem item = xdg_autostart_entry(dir.path() / "new" / "cfg", kNames, "/opt/my apps/lomira");
  // The item starts off disabled, since not even its folder exists yet.
  EXPECT_FALSE(login_item_enabled(item));
  ASSERT_TRUE(enable_login_item(item));  // its folders are made
  EXPECT_TRUE(login_item_enabled(item));
  EXPECT_EQ(read_file(item.file), item.content);
  struct stat st{};
  ASSERT_EQ(::stat(item.file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(std::distance(fs::directory_iterator(item.file.parent_path()), fs::directory_iterator()), 1)
      << "a temporary file was left";
  ASSERT_TRUE(enable_login_item(item));  // again: the same file
  EXPECT_EQ(read_file(item.file), item.content);
  ASSERT_TRUE(disable_login_item(item));
  EXPECT_FALSE(login_item_enabled(item));
  EXPECT_FALSE(fs::exists(item.file));
  EXPECT_TRUE(disable_login_item(item)) << "off already is not a failure";
}

TEST(LoginItem, FailuresSayWhichFileAndWhy) {
  TempDir dir;
  // A plain file named cfg makes creating cfg/autostart fail with ENOTDIR, and the message names
  // the folder that could not be made.
  write_file(dir.path() / "cfg", "a file where the folder should be");
  const LoginItem blocked = xdg_autostart_entry(dir.path() / "cfg", kNames, "/usr/bin/lomira");
  const Status enabled = enable_login_item(blocked);
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error(), "Failed to create " + (dir.path() / "cfg" / "autostart").string() + ": Not a directory");

  const LoginItem in_folder = xdg_autostart_entry(dir.path() / "cfg2", kNames, "/usr/bin/lomira");
  // The entry's own path is made a folder, so removing it fails with EISDIR and the message names
  // that path.
  fs::create_directories(in_folder.file);  // a folder where the file should be
  const Status disabled = disable_login_item(in_folder);
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error(), "Failed to remove " + in_folder.file.string() + ": Is a directory");
}

#if !defined(__APPLE__)
// The file as the desktop's own checker reads it.
TEST(LoginItem, TheWrittenEntryIsAValidDesktopEntry) {
  // On systems without the validator the test is skipped rather than failed.
  if (std::system("command -v desktop-file-validate >/dev/null") != 0) GTEST_SKIP() << "desktop-file-validate missing";
  TempDir dir;
  // The path mixes a percent sign, double quotes and a dollar sign, so the validator sees each
  // escaped form.
  const LoginItem item = xdg_autostart_entry(dir.path(), kNames, "/opt/50% \"off\"/$x/lomira");
  ASSERT_TRUE(enable_login_item(item));
  const std::string command = "desktop-file-validate '" + item.file.string() + "' 2>&1";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // A zero exit status together with empty output means the validator reported nothing about the
  // entry.
  EXPECT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out, "");
}

// The commands, through lomira-cli: the entry runs the `lomira` installed beside the tool.
TEST(AutostartCommands, SetAndGetThroughTheTool) {
  TempDir home;
  // XDG_CONFIG_HOME is passed only to the child CLI, so the entry lands under the temporary home.
  const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", (home.path() / "cfg").string()}};
  const fs::path entry = home.path() / "cfg" / "autostart" / "lomira.desktop";
  EXPECT_EQ(run_cli(home.path(), {"get_autostart"}, env).last_out_line(), R"({"enabled":false})");
  auto on = run_cli(home.path(), {"set_autostart", R"({"enabled":true})"}, env);
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.last_out_line(), R"({"enabled":true})");
  // The expected program is lomira in the CLI binary's folder, normalized so that "." or ".."
  // parts in the build path still compare equal.
  const fs::path beside = fs::path(LOMIRA_CLI_PATH).lexically_normal().parent_path() / "lomira";
  EXPECT_EQ(exec_as_read(read_file(entry)), (std::vector<std::string>{beside.string(), "--background"}));
  EXPECT_EQ(run_cli(home.path(), {"get_autostart"}, env).last_out_line(), R"({"enabled":true})");
  auto off = run_cli(home.path(), {"set_autostart", R"({"enabled":false})"}, env);
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(run_cli(home.path(), {"get_autostart"}, env).last_out_line(), R"({"enabled":false})");
  // A non-boolean value for enabled is refused, and the argument error appears as the CLI's last
  // stderr line.
  EXPECT_EQ(run_cli(home.path(), {"set_autostart", R"({"enabled":"yes"})"}, env).last_err_line(),
            R"(invalid args `enabled` for command `set_autostart`: invalid type: string "yes", expected a boolean)");
}
#endif

}  // namespace
}  // namespace lomira::platform
