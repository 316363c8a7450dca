#include <gtest/gtest.h>

#include "platform/process.h"
#include "test_support.h"

namespace lomira {
namespace {

// Start-up runs up to the shell, which can't start without a display: a fatal error. The core
// it started first has prepared the data.
TEST(AppStart, WithoutADisplayTheAppEndsWithStatus101AfterPreparingItsData) {
  test::TempDir home;
  const std::vector<std::string> env{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home.path().string(),
                                     "XDG_DATA_HOME=" + (home.path() / "data").string(), LOMIRA_APP_PATH};
  auto run = platform::run_captured(env);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->status.code, 101);
  EXPECT_EQ(run->err, "error while running application: cannot open the display\n");
  auto quit = env;
  quit.push_back("--quit");
  ASSERT_TRUE(platform::run_captured(quit));
  EXPECT_NE(test::read_file(test::data_dir(home.path()) / "core.log").find("[用户信息] UUID: "), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(test::data_dir(home.path()) / "logs"));
  EXPECT_TRUE(std::filesystem::exists(test::data_dir(home.path()) / "user_info.json"));
  EXPECT_FALSE(std::filesystem::exists(test::data_dir(home.path()) / "commands.json"));
}

// The help and the version need no display and touch no data; an unknown argument is refused
// before the start-up too.
TEST(AppStart, HelpVersionAndUnknownArgumentsAnswerWithoutAStart) {
  struct Case {
    const char* argument;
    int status;
    std::string out_start;
    std::string err;
  };
  const std::vector<Case> cases{
      {"--help", 0, "Usage: lomira [--background | --quit | --help | --version]\n", ""},
      {"-h", 0, "Usage: lomira [--background | --quit | --help | --version]\n", ""},
      {"--version", 0, "lomira 0.1.1\n", ""},
      {"--verbose", 2, "", "lomira: unknown argument --verbose (see lomira --help)\n"},
  };
  for (const Case& c : cases) {
    test::TempDir home;
    auto run = platform::run_captured({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home.path().string(),
                                       "XDG_DATA_HOME=" + (home.path() / "data").string(), LOMIRA_APP_PATH, c.argument});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status.code, c.status) << c.argument;
    EXPECT_TRUE(run->out.starts_with(c.out_start)) << c.argument << ": " << run->out;
    EXPECT_EQ(run->err, c.err) << c.argument;
    EXPECT_FALSE(std::filesystem::exists(home.path() / "data")) << c.argument;
  }
}

}  // namespace
}  // namespace lomira
