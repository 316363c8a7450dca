/*
 * Tests how the updater installs a downloaded file: which extension is read from its path, which
 * opener command each system gets, and what install_update does when it starts that opener. The
 * fixture writes recording `open` and `xdg-open` scripts into a temporary folder and puts that
 * folder first on PATH. A started opener therefore only appends its program name and arguments to
 * bin/calls, and the tests wait for that file because the opener runs as a separate process.
 * Restarts are counted through a callback.
 */
#include "updater/update_install.h"

#include <gtest/gtest.h>

#include "update_test_support.h"

namespace lomira {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// Only the last path component counts: "/d.dir/noext" has no extension because its dot is in a
// folder. A name whose only dot leads it (".hidden", "..") has none, yet "..x" gives "x". A
// trailing slash is skipped, case is kept, and a query string stays part of the extension.
TEST(UpdateExtension, IsTheTextAfterTheLastDotOfTheName) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/d/lomira-0.2.0.dmg", "dmg"},   {"/d/a.tar.gz", "gz"},      {"/d/.hidden", std::nullopt},
      {"/d/..x", "x"},                  {"/d/noext", std::nullopt}, {"/d.dir/noext", std::nullopt},
      {"/d/a.", ""},                    {"/d/A.DMG", "DMG"},        {"/d/Lomira.app/", "app"},
      {"/d/a.dmg?channel=beta", "dmg?channel=beta"},                 {"/d/..", std::nullopt},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(update_extension(path), extension) << path;
}

TEST(UpdateOpenCommand, PicksTheOpenerByExtensionAndSystem) {
  struct Case {
    const char* os;
    const char* path;
    std::optional<Argv> argv;
  };
  // Matching is exact and case-sensitive: "a.DMG" and "a.appimage" are refused, but "AppImage" is
  // accepted. Only .dmg gets "-W". A relative path starting with "-" is given "./" so the opener
  // cannot take it as an option.
  const std::vector<Case> cases = {
      {"macos", "/d/a.dmg", Argv{"open", "-W", "/d/a.dmg"}},
      {"macos", "/d/a.pkg", Argv{"open", "/d/a.pkg"}},
      {"macos", "/d/A.app", Argv{"open", "/d/A.app"}},
      {"macos", "/d/a.DMG", std::nullopt},
      {"macos", "/d/a.deb", std::nullopt},
      {"macos", "/d/a.dmg?x=1", std::nullopt},
      {"macos", "/d/dmg", std::nullopt},
      {"linux", "/d/a.deb", Argv{"xdg-open", "/d/a.deb"}},
      {"linux", "/d/a.rpm", Argv{"xdg-open", "/d/a.rpm"}},
      {"linux", "/d/Lomira.AppImage", Argv{"xdg-open", "/d/Lomira.AppImage"}},
      {"linux", "/d/a.appimage", std::nullopt},
      {"linux", "/d/a.dmg", std::nullopt},
      {"linux", "/d/a.sh", std::nullopt},
      {"linux", "-rf.deb", Argv{"xdg-open", "./-rf.deb"}},
      {"unknown", "/d/a.dmg", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(update_open_command(c.path, c.os), c.argv) << c.os << " " << c.path;
}

// The stand-in openers live in a folder put first on PATH for this test process.
class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override { test::write_stand_in_openers(bin.path()); }
  fs::path calls() const { return bin.path() / "calls"; }

  test::TempDir bin;
  // Members are built in declaration order, so `bin` must come before this line, which reads its
  // path.
  test::ScopedEnv path_env{"PATH", test::path_with_first(bin.path())};
  int restarts = 0;
  // Counts restarts so tests can check whether install_update called it.
  std::function<void()> restart = [this] { ++restarts; };
};

TEST_F(UpdateInstallTest, StartsTheOpenerWithTheSystemsArguments) {
  struct Case {
    const char* os;
    const char* path;
    const char* recorded;
  };
  for (const Case& c : {Case{"macos", "/d/x.dmg", "open\n-W\n/d/x.dmg\n"}, Case{"macos", "/d/x.pkg", "open\n/d/x.pkg\n"},
                        Case{"macos", "/d/X.app", "open\n/d/X.app\n"}, Case{"linux", "/d/x.deb", "xdg-open\n/d/x.deb\n"},
                        Case{"linux", "/d/X.AppImage", "xdg-open\n/d/X.AppImage\n"}}) {
    // The script renames calls.tmp onto calls, so removing calls first means the wait sees only
    // this case's record.
    fs::remove(calls());
    // No restart callback and no delay, so the restart count must stay 0.
    auto installed = install_update(c.path, c.os, nullptr, std::chrono::milliseconds(0));
    ASSERT_TRUE(installed.ok()) << installed.error();
    ASSERT_TRUE(test::wait_for_file(calls())) << c.path;
    EXPECT_EQ(test::read_file(calls()), c.recorded);
  }
  EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateInstallTest, RestartsAfterTheDelayWhetherOrNotAnythingWasOpened) {
  for (const char* path : {"/d/x.deb", "/d/x.txt", "/d/noext"}) {
    restarts = 0;
    // The count is checked right after return, so the restart has already happened by then. It
    // happens even for .txt and a name without extension, which have no opener on linux.
    auto installed = install_update(path, "linux", restart, std::chrono::milliseconds(1));
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(restarts, 1) << path;
  }
  // Only the .deb run started an opener, so its record must still appear.
  ASSERT_TRUE(test::wait_for_file(calls()));
}

TEST_F(UpdateInstallTest, AnOpenerThatCannotStartFailsWithoutRestart) {
  // PATH now names a folder that does not exist, so starting `open` fails with ENOENT's text and
  // restart is never called.
  test::ScopedEnv no_openers("PATH", (bin.path() / "empty").string());
  auto installed = install_update("/d/x.dmg", "macos", restart, std::chrono::milliseconds(0));
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "No such file or directory");
  EXPECT_EQ(restarts, 0);
}

}  // namespace
}  // namespace lomira
