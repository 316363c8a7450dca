#include "platform/own_process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lomira::platform {
namespace {

// A restart starts the same executable with these arguments again.
TEST(OwnProcess, ArgumentsAreThoseThisProcessWasStartedWith) {
  const auto arguments = own_arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(std::filesystem::path(arguments[0]).filename(), "lomira_tests");
  const auto executable = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(executable.filename(), "lomira_tests");
}

// What a restart starts: the path this program was started by, while the file is in place
// the same file as /proc/self/exe.
TEST(OwnProcess, StartedExecutableIsThePathThisProgramWasStartedBy) {
  const auto executable = started_executable();
  ASSERT_TRUE(executable.ok()) << executable.error();
  EXPECT_TRUE(executable->is_absolute()) << *executable;
  EXPECT_TRUE(std::filesystem::equivalent(*executable, "/proc/self/exe")) << *executable;
}

}  // namespace
}  // namespace lomira::platform
