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

}  // namespace
}  // namespace lomira::platform
