/*
 * Checks starting and stopping tasks end to end, both through the command-line tool run against a
 * temporary home (run_cli) and through an in-process app driven by InProcessApp::call. The helpers
 * wrap argument text, look up a task by id and add a task. The tests cover the log file under the
 * data folder's logs directory, the stamps written to the task and to commands.json, failures that
 * must leave every field and file untouched, and terminal mode handing scripts to the emulator
 * named by $TERMINAL. Several in-process tests call finish_logged_runs before reading a log or
 * checking that a script never ran.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "common/strict_json.h"
#include "exec_test_support.h"

namespace lomira::test {
namespace {

// Compact text (indent -1) of the arguments, passed to the tool as one argv word; value() assumes
// the dump succeeds.
std::string args_text(const Json& args) { return dump_json(args, -1).value(); }

// Linear search of the app's current task list. When nothing matches it records a non-fatal
// failure and returns a default Task, so the calling test goes on and its later comparisons fail
// with context.
Task task_named(InProcessApp& app, const std::string& id) {
  for (const Task& t : app.tasks())
    if (t.id == id) return t;
  ADD_FAILURE() << "no task " << id;
  return {};
}

// ASSERT_TRUE inside a void helper returns only from the helper, so the calling test keeps running
// after a failed add.
void add(InProcessApp& app, const Json& task) {
  auto added = app.call("add_task", Json{{"task", task}});
  ASSERT_TRUE(added.ok()) << added.error();
}

TEST(ExecuteTask, RunsAndStampsTheTaskThroughTheCli) {
  TempDir home;
  const std::string script = "echo one\necho two >&2\necho three";
  // The saved script carries trailing " \n\t", but the echoed command and the log header below
  // expect `script` without it, so trailing whitespace is dropped before the run.
  ASSERT_EQ(run_cli(home.path(), {"add_task", args_text({{"task", task_json("t1", script + " \n\t")}})}).status, 0);

  auto run = run_cli(home.path(), {"execute_task", args_text({{"id", "t1"}})});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path log = data_dir(home.path()) / "logs" / "t1.log";
  // The result is a JSON string on the last stdout line, quoted, naming the absolute path
  // data_dir/logs/<id>.log.
  EXPECT_EQ(run.last_out_line(), "\"命令已在后台执行并记录日志到: " + log.string() + "\"");
  // The tool echoes the command it runs: the script with stdout appended to the log and stderr
  // sent into it too, followed by the terminal-mode flag.
  EXPECT_NE(run.out.find("[执行命令] 原始命令: " + script + " >> '" + log.string() + "' 2>&1, 终端模式: false\n"),
            std::string::npos)
      << run.out;

  // split_completion separates completion lines from the script's output; codes holds one exit
  // code per finished command, here the single run ending with 0.
  auto split = split_completion(read_file(log));
  EXPECT_EQ(split.codes, std::vector<int>{0});
  const std::string header = "[T] 开始执行，刷新查看日志\n[T] 执行命令: " + script + "\n";
  const std::string lines = without_times(split.lines);
  ASSERT_TRUE(lines.starts_with(header)) << lines;
  // Writes to stdout and stderr may interleave in any order, so only "one" before "three" is
  // checked, and "two" only for presence.
  EXPECT_LT(lines.find("one\n", header.size()), lines.find("three\n", header.size()));
  EXPECT_NE(lines.find("two\n", header.size()), std::string::npos);

  auto listed = run_cli(home.path(), {"get_tasks"});
  Json task = Json::parse(listed.last_out_line())[0];
  // The listing still reports is_running as true while last_result already reports the finished
  // run.
  EXPECT_EQ(task["is_running"], true);
  EXPECT_NE(task["last_run_time"], "2000-01-01 00:00:00");
  EXPECT_TRUE(task.contains("next_run_time"));
  // The listing adds the run on record (read back at the tool's next start) to the task.
  EXPECT_EQ(task["last_result"], "ok");
  EXPECT_EQ(task["last_run"]["exit_code"], 0);
  // last_result and last_run appear only in the listing, so they are removed before comparing with
  // the saved file's first entry.
  task.erase("last_result");
  task.erase("last_run");
  // The saved file holds the same stamps.
  EXPECT_EQ(Json::parse(read_file(data_dir(home.path()) / "commands.json"))[0], task);
}

// The tool ends soon after the script, even when something the script left running holds
// its output pipes; the run is logged up to the script's end.
TEST(ExecuteTask, TheCliDoesNotWaitForWhatTheScriptLeftRunning) {
  TempDir home;
  const fs::path pid_file = home.path() / "pid";
  // $! is the pid of the background sleep, written to pid_file so the test can inspect it and then
  // kill it.
  const std::string script = "sleep 30 & echo $! > '" + pid_file.string() + "'; echo started";
  ASSERT_EQ(run_cli(home.path(), {"add_task", args_text({{"task", task_json("t1", script)}})}).status, 0);
  auto run = run_cli(home.path(), {"execute_task", args_text({{"id", "t1"}})});
  ASSERT_EQ(run.status, 0) << run.err;
  const pid_t left_running = std::stoi(read_file(pid_file));
  // Still running (not ended, not a zombie): the tool did not wait for it.
  const std::string stat = read_file("/proc/" + std::to_string(left_running) + "/stat");
  // In /proc/<pid>/stat the state letter follows the last ") " after the command name, which may
  // itself contain parentheses; hence rfind.
  const std::size_t state = stat.rfind(") ");
  ASSERT_NE(state, std::string::npos) << "process " << left_running << " is gone";
  EXPECT_NE(stat.substr(state + 2, 1), "Z");
  ::kill(left_running, SIGKILL);
  const fs::path log = data_dir(home.path()) / "logs" / "t1.log";
  // The log holds only the script's own output ("started"), then the completion line with code 0
  // and a 40-dash separator.
  EXPECT_EQ(without_times(read_file(log)), "[T] 开始执行，刷新查看日志\n[T] 执行命令: " + script +
                                               "\nstarted\n[T] 命令执行完成 (返回码: 0)\n" + std::string(40, '-') + "\n");
}

// Counted runs belong to the schedule (the scheduler uses them up): a start by hand leaves
// them, and the status, as they are.
TEST(ExecuteTask, AStartByHandLeavesTheCountsAlone) {
  // A nullopt remaining means no remaining_count key is written into the schedule at all.
  struct Case {
    std::optional<unsigned> remaining;
    std::string status;
    std::optional<unsigned> remaining_after;
    std::string status_after;
  } cases[] = {
      {1u, "运行", 1u, "运行"}, {1u, "停止", 1u, "停止"}, {3u, "运行", 3u, "运行"},
      {0u, "运行", 0u, "运行"}, {std::nullopt, "运行", std::nullopt, "运行"}, {1u, "paused", 1u, "paused"},
  };
  InProcessApp app;
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own id (t0 to t5) in the same app, so the cases cannot affect one
    // another.
    const std::string id = "t" + std::to_string(n++);
    Json task = task_json(id, "true");
    task["status"] = c.status;
    // In the nullopt case the key stays absent, and the check expects it to be absent afterwards
    // too.
    if (c.remaining) task["schedule"]["remaining_count"] = *c.remaining;
    add(app, task);
    auto r = app.call("execute_task", Json{{"id", id}});
    ASSERT_TRUE(r.ok()) << r.error();
    const Task after = task_named(app, id);
    EXPECT_EQ(after.schedule.remaining_count, c.remaining_after) << id;
    EXPECT_EQ(after.status, c.status_after) << id;
    EXPECT_EQ(after.last_run_time, "2025-03-01 09:30:05");
    EXPECT_TRUE(after.is_running);
  }
}

// A script of only whitespace is trimmed to an empty command, which still logs a header and
// completes with code 0.
TEST(ExecuteTask, WhiteSpaceOnlyScriptRunsEmpty) {
  InProcessApp app;
  add(app, task_json("t", "  \n "));
  ASSERT_TRUE(app.call("execute_task", Json{{"id", "t"}}).ok());
  // Waits for the background run, so the completion line is in the log before it is read.
  finish_logged_runs();
  EXPECT_EQ(read_file(app.log_of("t")), std::string(kStamp) + " 开始执行，刷新查看日志\n" + kStamp + " 执行命令: \n" +
                                            kStamp + " 命令执行完成 (返回码: 0)\n" + std::string(40, '-') + "\n");
}

TEST(RunAndStop, FailWithoutChangingAnything) {
  InProcessApp app;
  add(app, task_json("plain", "echo hi"));
  const Task before = task_named(app, "plain");
  // Covers an unknown id for both commands, and a stop for a task that has no terminate_command.
  struct Case {
    const char* command;
    const char* id;
    std::string error;
  } cases[] = {
      {"execute_task", "missing", "Task with id missing not found"},
      {"terminate_task", "missing", "Task with id missing not found"},
      {"terminate_task", "plain", "Task with id plain has no terminate command"},
  };
  for (const auto& c : cases) {
    auto r = app.call(c.command, Json{{"id", c.id}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // The task is unchanged and no log exists, so these failures happen before any stamp or log
  // file.
  EXPECT_EQ(task_named(app, "plain"), before);
  EXPECT_FALSE(fs::exists(app.log_of("plain")));
  // The argument key "di" is rejected by argument checking, whose message names the missing
  // required key.
  auto r = app.call("execute_task", Json{{"di", "plain"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid args `id` for command `execute_task`: command execute_task missing required key id");
}

TEST(RunAndStop, ASaveFailureStartsNothing) {
  InProcessApp app;
  Json task = task_json("t", "echo ran");
  task["terminate_command"] = "echo stopped";
  add(app, task);
  // commands.json can't be replaced by a file any more.
  fs::remove(app.data_dir() / "commands.json");
  fs::create_directories(app.data_dir() / "commands.json" / "keep");
  // Both commands fail with the save error and no log is created, so the save comes before
  // anything is started.
  for (const char* command : {"execute_task", "terminate_task"}) {
    auto r = app.call(command, Json{{"id", "t"}});
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), "Failed to open commands.json: Is a directory");
  }
  EXPECT_FALSE(fs::exists(app.log_of("t")));
  // The stamps stay in memory for the next save.
  EXPECT_EQ(task_named(app, "t").last_run_time, "2025-03-01 09:30:05");
}

// A run or a stop that does not start leaves the task as it was: no stamps, no count-down,
// not disabled, not marked running or stopped, and commands.json as it was.
TEST(RunAndStop, AStartThatFailsChangesNothing) {
  InProcessApp app;
  // A folder with no programs; used as PATH it leaves neither sh nor an emulator to find.
  const fs::path empty_dir = app.home() / "empty";
  fs::create_directories(empty_dir);
  struct Case {
    const char* name;
    bool terminal_mode;
    bool log_is_a_directory;  // fails before the script could start
    bool no_programs;         // neither sh nor a terminal emulator on PATH: fails at the start itself
    std::string error;
  } cases[] = {
      {"log file is a directory", false, true, false, "Failed to open log file: Is a directory"},
      {"no shell", false, false, true, "Failed to execute command: No such file or directory"},
      {"no terminal", true, false, true, "Failed to execute command: no terminal emulator found (set $TERMINAL)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids t-term, t-dir and t-sh keep the three cases apart within one app.
    const std::string id = std::string("t-") + (c.terminal_mode ? "term" : c.log_is_a_directory ? "dir" : "sh");
    // The script writes the "ran" file; its absence at the end shows that no case ran it.
    Json task = task_json(id, "echo ran > '" + (app.home() / "ran").string() + "'");
    task["terminal_mode"] = c.terminal_mode;
    task["terminate_command"] = "echo stopped";
    // A count of 1 makes any count-down visible in the before/after comparison.
    task["schedule"]["remaining_count"] = 1;
    add(app, task);
    // A folder at the log path makes opening the log fail.
    if (c.log_is_a_directory) fs::create_directories(app.log_of(id) / "keep");
    for (bool running : {false, true}) {
      // Each command changes what it would change.
      task["is_running"] = running;
      // update_task sets is_running, so each command starts from the state it would change.
      auto set = app.call("update_task", Json{{"id", id}, {"task", task}});
      ASSERT_TRUE(set.ok()) << set.error();
      const Task before = task_named(app, id);
      const fs::path file = app.data_dir() / "commands.json";
      const std::string saved = read_file(file);
      // Saved inode and mtime detect a rewrite even when the bytes come out the same: a replaced
      // file gets a new inode, and a rewritten one a new mtime.
      struct stat saved_stat {};
      ASSERT_EQ(::stat(file.c_str(), &saved_stat), 0);
      for (const char* command : {"execute_task", "terminate_task"}) {
        SCOPED_TRACE(command);
        // The ScopedEnv objects live only inside the lambda, so they end before the checks that
        // follow.
        Result<Json> r = [&] {
          std::optional<ScopedEnv> path;
          if (c.no_programs) path.emplace("PATH", empty_dir.string());
          std::optional<ScopedEnv> terminal;
          // An empty TERMINAL gives the tool no emulator from the environment.
          if (c.terminal_mode) terminal.emplace("TERMINAL", "");
          return app.call(command, Json{{"id", id}});
        }();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(task_named(app, id), before);
        EXPECT_EQ(read_file(file), saved);
        if (c.log_is_a_directory) {
          // Nothing was written at all.
          struct stat now {};
          ASSERT_EQ(::stat(file.c_str(), &now), 0);
          EXPECT_EQ(now.st_ino, saved_stat.st_ino);
          EXPECT_EQ(now.st_mtim.tv_nsec, saved_stat.st_mtim.tv_nsec);
        }
      }
    }
  }
  // After pending runs finish, "ran" must still be missing.
  finish_logged_runs();
  EXPECT_FALSE(fs::exists(app.home() / "ran"));
}

TEST(RunAndStop, ABackgroundStopAppendsToTheRunsLog) {
  InProcessApp app;
  const fs::path go = app.home() / "go";
  // The run prints started, then waits for the go file that the stop script touches, then prints
  // finished, so the stop overlaps the run.
  Json task = task_json("t", "echo started; " + shell_wait_for(go) + "echo finished");
  task["terminate_command"] = "touch '" + go.string() + "'; echo stopping; exit 5";
  add(app, task);

  ASSERT_TRUE(app.call("execute_task", Json{{"id", "t"}}).ok());
  EXPECT_TRUE(task_named(app, "t").is_running);
  // Waits until the run has logged "started", so the stop really comes mid-run.
  ASSERT_TRUE(wait_until([&] { return file_contains(app.log_of("t"), "started\n"); }));
  auto stop = app.call("terminate_task", Json{{"id", "t"}});
  ASSERT_TRUE(stop.ok()) << stop.error();
  // A stop returns the same message as a run and names the same log.
  EXPECT_EQ(*stop, Json("命令已在后台执行并记录日志到: " + app.log_of("t").string()));
  EXPECT_FALSE(task_named(app, "t").is_running);
  finish_logged_runs();

  auto split = split_completion(read_file(app.log_of("t")));
  std::vector<int> codes = split.codes;
  std::sort(codes.begin(), codes.end());
  // Two completions, the run's 0 and the stop's 5, in no fixed order, hence the sort.
  EXPECT_EQ(codes, (std::vector<int>{0, 5}));
  const std::string run_header = std::string(kStamp) + " 开始执行，刷新查看日志\n" + kStamp + " 执行命令: " +
                                 task["command"].get<std::string>() + "\nstarted\n";
  const std::string stop_header = std::string(kStamp) + " 开始执行，刷新查看日志\n" + kStamp + " 执行命令: " +
                                  task["terminate_command"].get<std::string>() + "\n";
  // Both headers come before any further output: the run's header with "started", then the stop's
  // header.
  ASSERT_TRUE(split.lines.starts_with(run_header + stop_header)) << split.lines;
  const std::string rest = split.lines.substr(run_header.size() + stop_header.size());
  // Whether "stopping" or "finished" is logged first depends on timing, so both orders are
  // accepted.
  EXPECT_TRUE(rest == "stopping\nfinished\n" || rest == "finished\nstopping\n") << rest;
}

TEST(RunAndStop, RefuseIdsThatLeaveTheLogsFolder) {
  InProcessApp app;
  // Ids with a slash, or made only of dots, could place a log outside the logs folder.
  for (const std::string id : {"../evil", "a/b", "..", "."}) {
    SCOPED_TRACE(id);
    Json task = task_json(id, "echo ran > '" + (app.home() / "ran").string() + "'");
    task["terminate_command"] = "echo stopped";
    // add_task accepts these ids; only running and stopping refuse them.
    add(app, task);
    const Task before = task_named(app, id);
    for (const char* command : {"execute_task", "terminate_task"}) {
      auto r = app.call(command, Json{{"id", id}});
      ASSERT_FALSE(r.ok()) << command;
      EXPECT_EQ(r.error(), "Task id \"" + id + "\" can't name a log file");
    }
    EXPECT_EQ(task_named(app, id), before);
  }
  finish_logged_runs();
  EXPECT_FALSE(fs::exists(app.home() / "ran"));
  // These are the paths "../evil" and "a/b" would have reached.
  EXPECT_FALSE(fs::exists(app.data_dir() / "evil.log"));
  EXPECT_FALSE(fs::exists(app.logs_dir() / "a"));
}

// Terminal-mode runs and stops go to a stand-in terminal emulator that runs the script.
TEST(TerminalMode, RunWritesNoLogAndStopTeesIntoIt) {
  TempDir root;
  // The home path contains a single quote, to check how the log path is quoted for the shell.
  const fs::path home = root.path() / "it's here";
  const fs::path emulator = root.path() / "term";
  // The emulator records its arguments NUL-separated, writing to .tmp and then renaming, so the
  // test never reads a partial record; then it drops its first argument and execs the rest with
  // stdin from /dev/null.
  write_executable(emulator,
                   "#!/bin/sh\n"
                   "printf '%s\\0' \"$@\" > \"$LOMIRA_TEST_RECORD.tmp\" && mv \"$LOMIRA_TEST_RECORD.tmp\" "
                   "\"$LOMIRA_TEST_RECORD\"\n"
                   "shift\n"
                   "exec \"$@\" < /dev/null\n");
  const fs::path record = root.path() / "record";
  const std::map<std::string, std::string> env{
      {"TERMINAL", emulator.string()}, {"LOMIRA_TEST_RECORD", record.string()}, {"SHELL", "/bin/sh"}};
  const fs::path ran = root.path() / "ran";
  const std::string script = "echo running > '" + ran.string() + "'";
  Json task = task_json("t", script + "  \n");
  task["terminal_mode"] = true;
  task["terminate_command"] = "echo hidden >&2; echo stopping";
  ASSERT_EQ(run_cli(home, {"add_task", args_text({{"task", task}})}).status, 0);
  const fs::path log = data_dir(home) / "logs" / "t.log";

  auto run = run_cli(home, {"execute_task", args_text({{"id", "t"}})}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }));
  // The last argument handed to the emulator is the trimmed script.
  EXPECT_EQ(recorded_args(record).back(), script);
  ASSERT_TRUE(wait_until([&] { return file_contains(ran, "\n"); }));
  // A terminal-mode run writes no log at all.
  EXPECT_FALSE(fs::exists(log));
  // Removed so the next wait sees only the record written by the stop.
  fs::remove(record);

  auto stop = run_cli(home, {"terminate_task", args_text({{"id", "t"}})}, env);
  ASSERT_EQ(stop.status, 0) << stop.err;
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }));
  // The path reaches the window's shell quoted, as one word.
  const std::string quoted_log = "'" + root.path().string() + "/it'\\''s here/data/lomira/logs/t.log'";
  // The stop script is piped through tee -a into the log, so only its stdout reaches the file.
  EXPECT_EQ(recorded_args(record).back(), "echo hidden >&2; echo stopping | tee -a " + quoted_log);
  ASSERT_TRUE(wait_until([&] { return file_contains(log, "\n"); }));
  // "hidden" went to stderr, which bypasses the tee, so the log holds only "stopping".
  EXPECT_EQ(read_file(log), "stopping\n");
}

}  // namespace
}  // namespace lomira::test
