#include "platform/process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// What read_outputs handed the sinks of both streams, in the order it did.
struct Recorder final : OutputSink {
  Recorder(std::string name, std::vector<std::string>& events, std::function<void()> on_end = {})
      : name_(std::move(name)), events_(events), on_end_(std::move(on_end)) {}
  void take(std::string_view bytes) override {
    text += bytes;
    events_.push_back(name_ + " " + std::string(bytes));
  }
  void ended() override {
    events_.push_back(name_ + " ended");
    if (on_end_) on_end_();
  }

  std::string text;

 private:
  std::string name_;
  std::vector<std::string>& events_;
  std::function<void()> on_end_;
};

// More than a pipe holds goes to each stream in turn, so a reader that waited on one
// stream alone would leave the child blocked on the other.
TEST(ReadOutputs, TakesBothStreamsWhicheverFillsFirst) {
  auto child = spawn({"sh", "-c",
                      "for i in 1 2 3; do head -c 100000 /dev/zero | tr '\\0' o; "
                      "head -c 100000 /dev/zero | tr '\\0' e >&2; done"},
                     {Stream::null, Stream::pipe, Stream::pipe});
  ASSERT_TRUE(child.ok()) << child.error();
  std::vector<std::string> events;
  Recorder out("out", events), err("err", events);
  read_outputs(std::move(child->outputs()), out, err);
  ASSERT_TRUE(child->wait().ok());
  EXPECT_EQ(out.text, std::string(300000, 'o'));
  EXPECT_EQ(err.text, std::string(300000, 'e'));
  EXPECT_EQ(std::count(events.begin(), events.end(), "out ended"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "err ended"), 1);
}

// A stream's end is told when it comes, not once the other stream has ended too: the child
// writes to its standard error only after the end of its standard output was told.
TEST(ReadOutputs, TellsTheEndOfEachStreamWhenItComes) {
  test::TempDir dir;
  const fs::path told = dir.path() / "told";
  auto child = spawn({"sh", "-c", "printf a; exec >&-; " + test::shell_wait_for(told) + "echo b >&2"},
                     {Stream::null, Stream::pipe, Stream::pipe});
  ASSERT_TRUE(child.ok()) << child.error();
  std::vector<std::string> events;
  Recorder out("out", events, [&] { test::write_file(told, ""); }), err("err", events);
  read_outputs(std::move(child->outputs()), out, err);
  ASSERT_TRUE(child->wait().ok());
  EXPECT_EQ(events, (std::vector<std::string>{"out a", "out ended", "err b\n", "err ended"}));
}

TEST(ReadOutputs, AStreamNotPipedHasEndedFromTheStart) {
  auto child = spawn({"sh", "-c", "echo a; echo b >&2"}, {Stream::null, Stream::pipe, Stream::null});
  ASSERT_TRUE(child.ok()) << child.error();
  std::vector<std::string> events;
  Recorder out("out", events), err("err", events);
  read_outputs(std::move(child->outputs()), out, err);
  ASSERT_TRUE(child->wait().ok());
  EXPECT_EQ(events, (std::vector<std::string>{"err ended", "out a\n", "out ended"}));
}

}  // namespace
}  // namespace lomira::platform
