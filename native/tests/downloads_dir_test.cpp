/*
 * Checks platform::downloads_dir against a user-dirs.dirs file in a temporary home. Most cases use
 * the file under XDG_CONFIG_HOME, and one uses the .config default when that variable is cleared.
 */
#include <gtest/gtest.h>

#include "platform/dirs.h"
#include "test_support.h"

namespace lomira {
namespace {

namespace fs = std::filesystem;

// HOME and XDG_CONFIG_HOME in a temporary home for one test.
class DownloadsDirTest : public ::testing::Test {
 protected:
  // The ScopedEnv members follow home, so they are built from its path and restored when the test
  // ends.
  test::TempDir home;
  test::ScopedEnv home_env{"HOME", home.path().string()};
  test::ScopedEnv config_env{"XDG_CONFIG_HOME", (home.path() / "config").string()};
};

TEST_F(DownloadsDirTest, ReadsTheUserDirsFile) {
  const fs::path h = home.path();
  // An empty file or one without XDG_DOWNLOAD_DIR falls back to ~/Downloads. A $HOME prefix is
  // expanded, absolute paths are kept, and escaped quotes are unescaped. Relative or unquoted
  // values also fall back.
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"", h / "Downloads"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", h / "Downloads"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", h / "下载"},
      {"XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n", "/srv/incoming"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", h / "My \"Files\""},
      {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", h / "Downloads"},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", h / "Downloads"},
  };
  for (const auto& [file, expected] : cases) {
    test::write_file(h / "config" / "user-dirs.dirs", file);
    EXPECT_EQ(platform::downloads_dir(), expected) << file;
  }
}

TEST_F(DownloadsDirTest, DefaultsTheConfigFolderToDotConfig) {
  // With XDG_CONFIG_HOME given no value, the file under ~/.config must be found.
  test::ScopedEnv no_config_home("XDG_CONFIG_HOME", std::nullopt);
  test::write_file(home.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
  EXPECT_EQ(platform::downloads_dir(), home.path() / "dl");
}

}  // namespace
}  // namespace lomira
