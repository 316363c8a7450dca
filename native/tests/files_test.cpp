#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include <gtest/gtest.h>

#include "test_support.h"

namespace lomira {
namespace {

using test::TempDir;
using test::write_file;

// Callers act on a failure's errno (a missing file is no failure to the task file's
// set-aside, a taken name is none to the identity's creation) and tell the user its step.
TEST(FileFailures, CarryTheirStepAndCause) {
  TempDir dir;
  write_file(dir.path() / "bytes", "\xff");
  write_file(dir.path() / "taken", "old");
  ::mkfifo((dir.path() / "fifo").c_str(), 0644);
  struct Case {
    const char* what;
    std::optional<FileError> failure;
    FileStep step;
    int errnum;
    std::string text;
  };
  auto failure_of = [](const auto& result) -> std::optional<FileError> {
    if (result) return std::nullopt;
    return result.failure();
  };
  const auto& p = dir.path();
  const Case cases[] = {
      {"missing", failure_of(read_text_file(p / "missing")), FileStep::open, ENOENT, sys_error(ENOENT)},
      {"folder", failure_of(read_text_file(p)), FileStep::read, EISDIR, sys_error(EISDIR)},
      {"FIFO", failure_of(read_whole_file(p / "fifo")), FileStep::open, 0, kNotARegularFile},
      {"not UTF-8", failure_of(read_text_file(p / "bytes")), FileStep::read, 0, "stream did not contain valid UTF-8"},
      {"write into a missing folder", failure_of(replace_file(p / "missing" / "f", "x")), FileStep::open, ENOENT,
       sys_error(ENOENT)},
      {"write over a FIFO", failure_of(replace_file(p / "fifo", "x")), FileStep::open, 0, kNotARegularFile},
      {"create a taken name", failure_of(replace_file(p / "taken", "new", Replace::only_new)), FileStep::write,
       EEXIST, sys_error(EEXIST)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.failure);
    EXPECT_EQ(c.failure->step, c.step);
    EXPECT_EQ(c.failure->cause.errnum, c.errnum);
    EXPECT_EQ(c.failure->cause.text, c.text);
    // The text the user is shown keeps the cause for callers further up.
    EXPECT_EQ(file_error("file", *c.failure).errnum, c.errnum);
  }
  EXPECT_EQ(test::read_file(p / "taken"), "old");
}

}  // namespace
}  // namespace lomira
