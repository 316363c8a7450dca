#include <gtest/gtest.h>

#include "common/strict_json.h"
#include "exec_test_support.h"

namespace lomira::test {
namespace {

TEST(GetTaskLog, ReadsWhateverFileTheIdNames) {
  InProcessApp app;
  write_file(app.log_of("empty"), "");
  write_file(app.log_of("bom"), "\xEF\xBB\xBFline\n");
  write_file(app.log_of("broken"), "ok\n\xFF\xE2\x82x\n");
  write_file(app.log_of("inner-bom"), "a\xEF\xBB\xBF");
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

TEST(ClearTaskLog, EmptiesTheFileInPlace) {
  InProcessApp app;
  write_file(app.log_of("full"), "a\nb\n");
  write_file(app.log_of("locked"), "keep\n");
  fs::permissions(app.log_of("locked"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write_file(app.log_of("group-writable"), "x\n");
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
  EXPECT_FALSE(fs::exists(app.log_of("none")));
}

TEST(TaskLogs, IdsThatLeaveTheLogsFolderTouchNothing) {
  InProcessApp app;
  // Files an escaping id would name.
  write_file(app.data_dir() / "evil.log", "outside\n");
  write_file(app.logs_dir() / "..log", "dots\n");
  Json task = task_json("../evil", "true");
  auto added = app.call("add_task", Json{{"task", task}});
  ASSERT_TRUE(added.ok()) << added.error();

  for (const std::string& id : std::vector<std::string>{"../evil", "a/b", "..", ".", "", std::string("x\0y", 3)}) {
    for (const char* command : {"get_task_log", "clear_task_log"}) {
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
  auto args = [](const Json& j) { return dump_json(j, -1).value(); };
  ASSERT_EQ(run_cli(home.path(), {"add_task", args({{"task", task_json("t", "echo hello")}})}).status, 0);
  ASSERT_EQ(run_cli(home.path(), {"add_task", args({{"task", task_json("quiet", "echo hello")}})}).status, 0);
  EXPECT_EQ(run_cli(home.path(), {"get_task_log", args({{"id", "t"}})}).last_out_line(),
            "\"No log file found for this task.\"");
  ASSERT_EQ(run_cli(home.path(), {"execute_task", args({{"id", "t"}})}).status, 0);

  auto log = run_cli(home.path(), {"get_task_log", args({{"id", "t"}})});
  ASSERT_EQ(log.status, 0) << log.err;
  EXPECT_EQ(without_times(Json::parse(log.last_out_line()).get<std::string>()),
            "[T] 开始执行，刷新查看日志\n[T] 执行命令: echo hello\nhello\n[T] 命令执行完成 (返回码: 0)\n" +
                std::string(40, '-') + "\n");

  for (const char* id : {"t", "quiet"}) {
    auto deleted = run_cli(home.path(), {"delete_task", args({{"id", id}})});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(deleted.last_out_line(), "null");
  }
  EXPECT_FALSE(fs::exists(data_dir(home.path()) / "logs" / "t.log"));
}

TEST(TaskLogs, ClearAndDeleteWhileTheScriptStillWrites) {
  InProcessApp app;
  const fs::path go1 = app.home() / "go1", go2 = app.home() / "go2";
  ASSERT_TRUE(app.call("add_task", Json{{"task", task_json("t", "echo first; " + shell_wait_for(go1) + "echo second; " +
                                                                      shell_wait_for(go2) + "echo third")}})
                  .ok());
  ASSERT_TRUE(app.call("execute_task", Json{{"id", "t"}}).ok());
  ASSERT_TRUE(wait_until([&] { return file_contains(app.log_of("t"), "first\n"); }));

  ASSERT_TRUE(app.call("clear_task_log", Json{{"id", "t"}}).ok());
  EXPECT_EQ(app.call("get_task_log", Json{{"id", "t"}}).value(), Json(""));
  write_file(go1, "");
  ASSERT_TRUE(wait_until([&] { return file_contains(app.log_of("t"), "second\n"); }));
  // The next line lands at the start of the emptied file.
  EXPECT_EQ(read_file(app.log_of("t")), "second\n");

  ASSERT_TRUE(app.call("delete_task", Json{{"id", "t"}}).ok());
  EXPECT_FALSE(fs::exists(app.log_of("t")));
  write_file(go2, "");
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
  EXPECT_EQ(read_file(input_log), "x\n名字 two\n");
}

}  // namespace
}  // namespace lomira::test
