#include <gtest/gtest.h>

#include "platform/process.h"
#include "test_support.h"

namespace lomira {
namespace {

// Start-up runs up to the shell, which can't start without a display: a fatal error.
TEST(AppStart, WithoutADisplayTheAppEndsWithStatus101AfterPreparingItsData) {
  test::TempDir home;
  auto run = platform::run_captured({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home.path().string(),
                                     "XDG_DATA_HOME=" + (home.path() / "data").string(), LOMIRA_APP_PATH});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->status.code, 101);
  EXPECT_EQ(run->err, "error while running application: cannot open the display\n");
  EXPECT_NE(run->out.find("[用户信息] UUID: "), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(test::data_dir(home.path()) / "logs"));
  EXPECT_TRUE(std::filesystem::exists(test::data_dir(home.path()) / "user_info.json"));
  EXPECT_FALSE(std::filesystem::exists(test::data_dir(home.path()) / "commands.json"));
}

}  // namespace
}  // namespace lomira
