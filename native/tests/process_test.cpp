#include "platform/process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "exec_test_support.h"

namespace lomira::platform {
namespace {

namespace fs = std::filesystem;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(Child, LeftUnwaitedIsReapedWithoutAThreadOfItsOwn) {
  auto child = spawn({"sleep", "30"});
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t pid = child->pid();
  const std::size_t threads = thread_count();
  { Child dropped = std::move(child).value(); }
  EXPECT_EQ(thread_count(), threads) << "the destructor started a thread";

  ::kill(pid, SIGKILL);
  // A child nobody reaps stays in the process table as a zombie.
  EXPECT_TRUE(test::wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
      << "child " << pid << " not reaped";
}

}  // namespace
}  // namespace lomira::platform
