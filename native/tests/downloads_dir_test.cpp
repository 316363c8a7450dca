#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dirs.h"
#include "test_support.h"

namespace lomira {
namespace {

namespace fs = std::filesystem;

// Sets HOME and XDG_CONFIG_HOME for one test and puts the old values back.
class DownloadsDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* v = std::getenv(name)) saved_[name] = v;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      auto it = saved_.find(name);
      if (it == saved_.end())
        ::unsetenv(name);
      else
        ::setenv(name, it->second.c_str(), 1);
    }
  }

  test::TempDir home;

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(DownloadsDirTest, ReadsTheUserDirsFile) {
  const fs::path h = home.path();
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
  ::unsetenv("XDG_CONFIG_HOME");
  test::write_file(home.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
  EXPECT_EQ(platform::downloads_dir(), home.path() / "dl");
}

}  // namespace
}  // namespace lomira
