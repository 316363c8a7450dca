/*
 * Drives the task log commands through an in-process app and through the command-line binary,
 * checking how get_task_log, get_task_log_tail and clear_task_log turn a file in the logs folder
 * into text, and how bad ids, links and special files are refused. Text is decoded with a leading
 * byte-order mark dropped and bad bytes replaced, and a missing file gives a fixed message rather
 * than an error. The tail also reports the file size and how many bytes it skipped. Other tests
 * check that these commands run in the background, that delete_task removes the log, and that
 * greet appends to input.log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/strict_json.h"
#include "exec/task_log.h"
#include "exec_test_support.h"

namespace lomira::test {
namespace {

TEST(GetTaskLog, ReadsWhateverFileTheIdNames) {
  InProcessApp app;
  write_file(app.log_of("empty"), "");
  // Only a mark at the very start is dropped: inner-bom shows that a later one is kept as text.
  write_file(app.log_of("bom"), "\xEF\xBB\xBFline\n");
  // The lone 0xFF and the unfinished two-byte sequence before x each become one replacement
  // character, as the broken case expects.
  write_file(app.log_of("broken"), "ok\n\xFF\xE2\x82x\n");
  write_file(app.log_of("inner-bom"), "a\xEF\xBB\xBF");
  // A directory where the log should be makes the read fail with the system's error text rather
  // than with the not-found message.
  fs::create_directories(app.log_of("dir"));
  struct Case {
    const char* id;
    std::optional<std::string> text;
    std::string error;
  } cases[] = {
      {"never-ran", "No log file found for this task.", ""},
      {"empty", "", ""},
      {"bom", "line\n", ""},
      {"broken", "ok\n\xEF\xBF\xBD\xEF\xBF\xBDx\n", ""},
      {"inner-bom", "a\xEF\xBB\xBF", ""},
      {"dir", std::nullopt, "Failed to read log file: Is a directory"},
  };
  for (const auto& c : cases) {
    auto r = app.call("get_task_log", Json{{"id", c.id}});
    if (c.text) {
      ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
      EXPECT_EQ(*r, Json(*c.text)) << c.id;
    } else {
      ASSERT_FALSE(r.ok()) << c.id;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(GetTaskLogTail, GivesTheWholeTextUpToTheLimitAndBeyondItTheLastLinesThatFit) {
  InProcessApp app;
  const std::size_t limit = kLogTailLimit;
  const std::string bom = "\xEF\xBB\xBF", zhong = "\xE4\xB8\xAD", fffd = "\xEF\xBF\xBD";
  auto lines = [](std::size_t bytes) {  // lines of ten bytes, then a shorter last one
    std::string out;
    while (out.size() + 10 <= bytes) out += "123456789\n";
    // For 25 bytes this gives two ten-byte lines, then five z's with no newline.
    return out + std::string(bytes - out.size(), 'z');
  };

  // Ten bytes in all: the reported size counts the three mark bytes, the text does not, and 0xFF
  // becomes a replacement character.
  write_file(app.log_of("small"), bom + "line\n\xFF\n");
  // Three mark bytes plus limit - 3 bytes of lines make exactly limit bytes, so nothing is omitted
  // and only the mark is dropped.
  const std::string at_limit = bom + lines(limit - 3);
  write_file(app.log_of("at-limit"), at_limit);
  // The cut falls between the first and second byte of 中; the part returned begins after
  // the end of that line, with a byte-order mark that is text there, not a mark.
  const std::string head = std::string(1000, 'a') + "\n" + std::string(10, 'b') + zhong;
  const std::size_t cut = head.size() - 2;
  // 尾 is three bytes, so rest is 2 + 3 + 5 + (limit - 12) = limit - 2 bytes. head plus rest is
  // then cut + limit, and the last limit bytes begin at cut.
  const std::string rest = "c\n" + bom + "尾\xFF\n" + lines(limit - 2 - 2 - bom.size() - 5);
  write_file(app.log_of("straddling"), head + rest);
  // The byte before the cut ends a line: the whole tail is a part of whole lines.
  const std::string whole_lines = lines(limit);
  // The last limit bytes start right after "x\n", so the tail is exactly whole_lines and omitted
  // is 2.
  write_file(app.log_of("line-at-cut"), "x\n" + whole_lines);
  // One line longer than the tail: it starts at the first whole character after the cut.
  std::string one_line;
  while (one_line.size() < limit + 2) one_line += zhong;
  write_file(app.log_of("one-line"), one_line);
  const std::size_t one_line_cut = one_line.size() - limit;  // inside a character
  // Rounds the cut up to the next multiple of three, the byte length of 中: a cut at 4 gives 6, and
  // one at 6 stays 6.
  const std::size_t one_line_start = (one_line_cut + 2) / 3 * 3;
  fs::create_directories(app.log_of("dir"));

  // omitted counts the bytes before the returned text, and size counts the whole file. For
  // straddling, head is 1014 bytes, so the text starts after "c\n" at 1016.
  struct Case {
    const char* id;
    std::string text;
    std::uint64_t size, omitted;
    std::string error;
  } cases[] = {
      {"never-ran", "No log file found for this task.", 32, 0, ""},
      {"small", "line\n" + fffd + "\n", 10, 0, ""},
      {"at-limit", at_limit.substr(3), limit, 0, ""},
      {"straddling", rest.substr(2, 3) + "尾" + fffd + "\n" + rest.substr(2 + bom.size() + 5), cut + limit,
       head.size() + 2, ""},
      {"line-at-cut", whole_lines, limit + 2, 2, ""},
      {"one-line", one_line.substr(one_line_start), one_line.size(), one_line_start, ""},
      {"dir", "", 0, 0, "Failed to read log file: Is a directory"},
  };
  for (const auto& c : cases) {
    auto r = app.call("get_task_log_tail", Json{{"id", c.id}});
    // A non-empty error marks the failing case; the other fields of dir are not checked.
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.id;
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
    // never-ran reports size 32, the length of the message it returns, with nothing omitted.
    EXPECT_EQ(r->at("size"), c.size) << c.id;
    EXPECT_EQ(r->at("omitted"), c.omitted) << c.id;
    EXPECT_TRUE(r->at("text") == c.text) << c.id;  // not printed: megabytes
    // Up to the limit the text is the one get_task_log gives.
    if (c.size <= limit) {
      EXPECT_TRUE(r->at("text") == app.call("get_task_log", Json{{"id", c.id}}).value()) << c.id;
    }
  }
}

TEST(GetTaskLogTail, ReadsOnlyTheTail) {
  InProcessApp app;
  // 64 GiB, nearly all of it a hole: reading the whole file would take minutes and memory
  // no test machine has.
  const std::uint64_t size = std::uint64_t{64} << 30;
  write_file(app.log_of("huge"), "");
  // resize_file fills the first size - 11 bytes with zeros, and the 11 bytes "\nlast line\n"
  // appended next put the last line's start at size - 10.
  fs::resize_file(app.log_of("huge"), size - 11);
  {
    std::ofstream out(app.log_of("huge"), std::ios::binary | std::ios::app);
    out << "\nlast line\n";
  }
  auto r = app.call("get_task_log_tail", Json{{"id", "huge"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The tail stops at the newline before "last line", so none of the zero bytes reach the text.
  EXPECT_EQ(*r, (Json{{"text", "last line\n"}, {"size", size}, {"omitted", size - 10}}));
}

TEST(TaskLogs, ReadAndClearRunOffTheMainThread) {
  const CommandTable table = build_command_table();
  for (const char* name : {"get_task_log", "get_task_log_tail", "clear_task_log"}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->runs, Runs::background) << name;
  }
}

TEST(ClearTaskLog, EmptiesTheFileInPlace) {
  InProcessApp app;
  write_file(app.log_of("full"), "a\nb\n");
  write_file(app.log_of("locked"), "keep\n");
  // With no write bit for anyone, clearing is refused and the content is kept.
  fs::permissions(app.log_of("locked"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write_file(app.log_of("group-writable"), "x\n");
  // The owner may only read but the group may write; the case table expects this file to be
  // emptied all the same.
  fs::permissions(app.log_of("group-writable"), fs::perms::owner_read | fs::perms::group_write);
  fs::create_directories(app.log_of("dir"));

  struct Case {
    const char* id;
    std::string error;  // empty: success
  } cases[] = {
      {"full", ""},
      {"group-writable", ""},
      {"locked", "Log file is read-only"},
      {"none", ""},
      {"dir", "Failed to open log file: Is a directory"},
  };
  for (const auto& c : cases) {
    auto r = app.call("clear_task_log", Json{{"id", c.id}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
      EXPECT_EQ(*r, Json(nullptr));
    } else {
      ASSERT_FALSE(r.ok()) << c.id;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_TRUE(fs::exists(app.log_of("full")));
  EXPECT_EQ(fs::file_size(app.log_of("full")), 0u);
  EXPECT_EQ(fs::file_size(app.log_of("group-writable")), 0u);
  EXPECT_EQ(read_file(app.log_of("locked")), "keep\n");
  // Clearing a log that never existed succeeds without creating the file.
  EXPECT_FALSE(fs::exists(app.log_of("none")));
}

TEST(TaskLogs, IdsThatLeaveTheLogsFolderTouchNothing) {
  InProcessApp app;
  // Files an escaping id would name.
  write_file(app.data_dir() / "evil.log", "outside\n");
  // Id "." would name "..log" in the logs folder and "../evil" would name evil.log in the data
  // folder; both files must still hold their text at the end.
  write_file(app.logs_dir() / "..log", "dots\n");
  // A task may be stored under an escaping id; only the log commands refuse that id.
  Json task = task_json("../evil", "true");
  auto added = app.call("add_task", Json{{"task", task}});
  ASSERT_TRUE(added.ok()) << added.error();

  // The last id is three bytes with a NUL in the middle, which would cut a C path short.
  for (const std::string& id : std::vector<std::string>{"../evil", "a/b", "..", ".", "", std::string("x\0y", 3)}) {
    for (const char* command : {"get_task_log", "get_task_log_tail", "clear_task_log"}) {
      auto r = app.call(command, Json{{"id", id}});
      ASSERT_FALSE(r.ok()) << command << " " << id;
      EXPECT_EQ(r.error(), "Task id \"" + id + "\" can't name a log file");
    }
  }
  // The task goes; the file its id would name is not its log and stays.
  auto deleted = app.call("delete_task", Json{{"id", "../evil"}});
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_TRUE(app.tasks().empty());
  EXPECT_EQ(read_file(app.data_dir() / "evil.log"), "outside\n");
  EXPECT_EQ(read_file(app.logs_dir() / "..log"), "dots\n");
}

TEST(TaskLogs, ThroughTheCliDeleteTakesTheLogAlong) {
  TempDir home;
  // Arguments go to the binary as single-line JSON text.
  auto args = [](const Json& j) { return dump_json(j, -1).value(); };
  ASSERT_EQ(run_cli(home.path(), {"add_task", args({{"task", task_json("t", "echo hello")}})}).status, 0);
  // quiet never runs, so deleting it covers a task that has no log.
  ASSERT_EQ(run_cli(home.path(), {"add_task", args({{"task", task_json("quiet", "echo hello")}})}).status, 0);
  EXPECT_EQ(run_cli(home.path(), {"get_task_log", args({{"id", "t"}})}).last_out_line(),
            "\"No log file found for this task.\"");
  ASSERT_EQ(run_cli(home.path(), {"execute_task", args({{"id", "t"}})}).status, 0);

  auto log = run_cli(home.path(), {"get_task_log", args({{"id", "t"}})});
  ASSERT_EQ(log.status, 0) << log.err;
  // The output reader and the exit waiter race: the completion block may come before "hello".
  auto split = split_completion(Json::parse(log.last_out_line()).get<std::string>());
  // After without_times, the run's lines are the two runner lines and the command's output, and
  // the completion block holds exit code 0 once.
  EXPECT_EQ(without_times(split.lines), "[T] 开始执行，刷新查看日志\n[T] 执行命令: echo hello\nhello\n");
  EXPECT_EQ(split.codes, std::vector<int>{0});

  for (const char* id : {"t", "quiet"}) {
    auto deleted = run_cli(home.path(), {"delete_task", args({{"id", id}})});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(deleted.last_out_line(), "null");
  }
  // Deleting t also removed its log file.
  EXPECT_FALSE(fs::exists(data_dir(home.path()) / "logs" / "t.log"));
}

// A log that is a link leads nowhere outside the logs folder, and a FIFO or device never
// holds a command up: each is refused as not a regular file, within moments.
TEST(TaskLogs, LinksAndSpecialFilesAreRefused) {
  TempDir home;
  auto args = [](const Json& j) { return dump_json(j, -1).value(); };
  const fs::path data = data_dir(home.path()), outside = home.path() / "outside.txt";
  write_file(outside, "outside\n");
  for (const char* id : {"link", "fifo", "device"})
    ASSERT_EQ(run_cli(home.path(), {"add_task", args({{"task", task_json(id, "echo hello")}})}).status, 0);
  // link.log points outside the data folder, fifo.log would block a plain open for reading until a
  // writer appears, and device.log reaches a character device through a link.
  fs::create_symlink(outside, data / "logs" / "link.log");
  ASSERT_EQ(::mkfifo((data / "logs" / "fifo.log").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", data / "logs" / "device.log");

  const std::string refused = "Failed to open log file: not a regular file";
  for (const char* id : {"link", "fifo", "device"}) {
    for (const char* command : {"get_task_log", "clear_task_log", "execute_task"}) {
      // Each run is bounded at ten seconds, so a command stuck on the FIFO shows up as timed_out
      // instead of hanging the test.
      auto run = run_cli_within(std::chrono::seconds(10), home.path(), {command, args({{"id", id}})});
      EXPECT_FALSE(run.timed_out) << command << " " << id;
      EXPECT_EQ(run.status, 1) << command << " " << id;
      EXPECT_EQ(run.last_err_line(), refused) << command << " " << id;
    }
  }
  // Neither clear nor execute wrote through the link.
  EXPECT_EQ(read_file(outside), "outside\n");

  // The same refusal covers input.log, which greet writes to.
  fs::create_symlink(outside, data / "input.log");
  auto greeted = run_cli_within(std::chrono::seconds(10), home.path(), {"greet", args({{"name", "x"}})});
  EXPECT_EQ(greeted.last_err_line(), refused);
  EXPECT_EQ(read_file(outside), "outside\n");
}

TEST(TaskLogs, ClearAndDeleteWhileTheScriptStillWrites) {
  InProcessApp app;
  const fs::path go1 = app.home() / "go1", go2 = app.home() / "go2";
  ASSERT_TRUE(app.call("add_task", Json{{"task", task_json("t", "echo first; " + shell_wait_for(go1) + "echo second; " +
                                                                      shell_wait_for(go2) + "echo third")}})
                  .ok());
  ASSERT_TRUE(app.call("execute_task", Json{{"id", "t"}}).ok());
  // Waits until the script has written "first" and is blocked waiting for go1.
  ASSERT_TRUE(wait_until([&] { return file_contains(app.log_of("t"), "first\n"); }));

  // The log is cleared while the script still has it open for writing.
  ASSERT_TRUE(app.call("clear_task_log", Json{{"id", "t"}}).ok());
  EXPECT_EQ(app.call("get_task_log", Json{{"id", "t"}}).value(), Json(""));
  write_file(go1, "");
  ASSERT_TRUE(wait_until([&] { return file_contains(app.log_of("t"), "second\n"); }));
  // The next line lands at the start of the emptied file.
  EXPECT_EQ(read_file(app.log_of("t")), "second\n");

  // The log is removed while the run is still going.
  ASSERT_TRUE(app.call("delete_task", Json{{"id", "t"}}).ok());
  EXPECT_FALSE(fs::exists(app.log_of("t")));
  write_file(go2, "");
  // Waits for the logged runs to end, so the file read next is complete.
  finish_logged_runs();
  // The run goes on and writes a new file: its last line and its completion block.
  auto split = split_completion(read_file(app.log_of("t")));
  EXPECT_EQ(split.lines, "third\n");
  EXPECT_EQ(split.codes, std::vector<int>{0});
}

TEST(Greet, AppendsTheNameToInputLog) {
  TempDir home;
  const fs::path input_log = data_dir(home.path()) / "input.log";
  for (const char* name : {"x", "名字 two"}) {
    auto run = run_cli(home.path(), {"greet", dump_json(Json{{"name", name}}, -1).value()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.last_out_line(), dump_json(Json("Hello, " + std::string(name) + "! Log saved to: " +
                                                  input_log.string()), -1).value());
  }
  // Each greet appends one line, and the second name keeps its space and its non-ASCII bytes.
  EXPECT_EQ(read_file(input_log), "x\n名字 two\n");
}

}  // namespace
}  // namespace lomira::test
