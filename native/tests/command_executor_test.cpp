/*
 * Tests the command executor. split_log_suffix separates a trailing log redirection from a script,
 * and execute_command runs a script in the background, logging header lines, each output line and
 * a completion block with the return code. Some tests go through the lomira-cli binary with
 * run_cli, which returns only once the run is logged. Others call an InProcessApp and wait with
 * finish_logged_runs or wait_until. Log text is compared after without_times and split_completion
 * take out stamps and return codes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <fstream>

#include "common/strict_json.h"
#include "exec/command_executor.h"
#include "exec_test_support.h"

namespace lomira::test {
namespace {

TEST(LogSuffix, SplitsAtTheLastRedirectAndCleansThePath) {
  struct Case {
    std::string command;
    std::optional<std::pair<std::string, std::string>> expected;  // script, log path
  } cases[] = {
      {"echo hi >> '/l/a.log' 2>&1", {{"echo hi", "/l/a.log"}}},
      // A script with its own redirection runs whole.
      {"echo hi >> /tmp/out.txt; echo x >> '/l/a.log' 2>&1", {{"echo hi >> /tmp/out.txt; echo x", "/l/a.log"}}},
      {"echo a >> \"/l/b.log\" 2>&1", {{"echo a", "/l/b.log"}}},
      // Every quote at either end goes, single ones first, then double ones.
      {"echo a >>  ''\"/l/c.log\"'' 2>&1 tail 2>&1", {{"echo a", "/l/c.log"}}},
      {"  \t >> '/l/e.log' 2>&1", {{"", "/l/e.log"}}},
      {"echo a 2>&1 >> '/l/d.log'", {{"echo a 2>&1", "/l/d.log"}}},
      {"echo a >> /l/w.log", std::nullopt},
      {"echo a 2>&1", std::nullopt},
      {"echo a>>'/l/x.log' 2>&1", std::nullopt},
  };
  // An all-blank script still splits to an empty one, while an unquoted redirection without 2>&1,
  // a bare 2>&1, and ">>" with no space before it give no split.
  for (const auto& c : cases) {
    auto got = split_log_suffix(c.command);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.command;
    if (!got) continue;
    EXPECT_EQ(got->script, c.expected->first) << c.command;
    EXPECT_EQ(got->log_path, c.expected->second) << c.command;
  }
}

// Both flags are sent because execute_command requires every key, as the last test shows.
Json command_args(const std::string& command, bool terminal_mode = false) {
  return Json{{"command", command}, {"terminalMode", terminal_mode}, {"usePowershell", false}};
}

// Builds the form split_log_suffix recognizes: a single-quoted log path followed by 2>&1.
std::string logged_command(const std::string& script, const fs::path& log) {
  return script + " >> '" + log.string() + "' 2>&1";
}

// Background runs through lomira-cli, which waits until the run is logged whole.
TEST(BackgroundRun, LogsEachLineAndTheReturnCode) {
  struct Case {
    const char* name;
    std::string script;
    std::string output;  // the logged lines of one stream, or of both sorted
    int code;
  } cases[] = {
      {"exit status", "echo out; exit 3", "out\n", 3},
      {"killed by a signal", "echo before; kill -9 $$; echo after", "before\n", -1},
      {"CRLF and a last line without LF", "printf 'a\\r\\nb\\r\\nlast'", "a\nb\nlast\n", 0},
      {"invalid UTF-8 skipped", "printf 'ok1\\n\\377\\376\\nok2\\n\\303\\n'", "ok1\nok2\n", 0},
      {"nothing printed", "true", "", 0},
      {"many lines keep their order", "seq 1 20000", [] {
         // The expected log of seq 1 20000, built line by line in the same order.
         std::string s;
         for (int i = 1; i <= 20000; ++i) s += std::to_string(i) + "\n";
         return s;
       }(), 0},
  };
  // A script killed by a signal is logged with code -1. CR before LF is dropped, and a final line
  // without LF gets one. A line that is not valid UTF-8, such as \377\376 or a lone \303, is left
  // out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // The log's folder does not exist yet.
    const fs::path log = home.path() / "new" / "dir" / "x.log";
    auto run = run_cli(home.path(), {"execute_command", dump_json(command_args(logged_command(c.script, log)), -1).value()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.last_out_line(), "\"命令已在后台执行并记录日志到: " + log.string() + "\"");
    auto split = split_completion(read_file(log));
    // The two header lines come first, then the output, with without_times replacing each stamp by
    // [T].
    EXPECT_EQ(without_times(split.lines), "[T] 开始执行，刷新查看日志\n[T] 执行命令: " + c.script + "\n" + c.output);
    EXPECT_EQ(split.codes, std::vector<int>{c.code});
  }
}

TEST(BackgroundRun, CopiesBothStreams) {
  TempDir home;
  const fs::path log = home.path() / "x.log";
  const std::string script = "echo out1; echo err1 >&2; echo out2; echo err2 >&2; exit 3";
  auto run = run_cli(home.path(), {"execute_command", dump_json(command_args(logged_command(script, log)), -1).value()});
  ASSERT_EQ(run.status, 0) << run.err;
  auto split = split_completion(read_file(log));
  EXPECT_EQ(split.codes, std::vector<int>{3});
  // Each stream keeps its order; how the two interleave depends on the readers.
  const std::string lines = split.lines;
  EXPECT_LT(lines.find("out1\n"), lines.find("out2\n"));
  EXPECT_LT(lines.find("err1\n"), lines.find("err2\n"));
  EXPECT_NE(lines.find("err2\n"), std::string::npos);
  EXPECT_NE(lines.find("out2\n"), std::string::npos);
}

TEST(BackgroundRun, PrintsTheDiagnosticLines) {
  TempDir home;
  const fs::path log = home.path() / "x.log";
  const std::string command = logged_command("echo hi", log);
  // The trailing space, newline and tab are trimmed before the command is shown in the diagnostic
  // lines and before the log suffix is split off.
  auto run = run_cli(home.path(), {"execute_command", dump_json(command_args(command + " \n\t"), -1).value()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("[执行命令] 原始命令: " + command + ", 终端模式: false\n"
                         "[执行命令] macOS 后台模式执行命令: " + command + "\n"
                         "[执行命令] macOS 使用日志路径: " + log.string() + "\n"
                         "[执行命令] 尝试直接执行命令并实时记录日志\n"
                         "[执行命令] 执行命令: echo hi\n"),
            std::string::npos)
      << run.out;
}

TEST(BackgroundRun, ScriptsSeeTheIdentityVariables) {
  TempDir home;
  const fs::path log = home.path() / "x.log";
  const std::string script =
      "echo \"$LOMIRA_USER_UUID|$LOMIRA_INSTALL_TIME|$LOMIRA_VERSION|$LOMIRA_PLATFORM|$LOMIRA_ARCH\"";
  auto run = run_cli(home.path(), {"execute_command", dump_json(command_args(logged_command(script, log)), -1).value()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The expected values come from the user_info.json the app wrote in its data folder, and the
  // UUID must not be empty.
  const Json info = Json::parse(read_file(data_dir(home.path()) / "user_info.json"));
  const std::string expected = info["uuid"].get<std::string>() + "|" + info["install_time"].get<std::string>() + "|" +
                               info["version"].get<std::string>() + "|" + info["platform"].get<std::string>() + "|" +
                               info["arch"].get<std::string>() + "\n";
  EXPECT_FALSE(info["uuid"].get<std::string>().empty());
  EXPECT_TRUE(split_completion(read_file(log)).lines.ends_with("\n" + expected)) << read_file(log);
}

TEST(BackgroundRun, FailuresBeforeTheStart) {
  TempDir home;
  write_file(home.path() / "file", "x");
  fs::create_directories(home.path() / "dir.log");
  struct Case {
    fs::path log;
    std::string error;
  } cases[] = {
      {home.path() / "file" / "sub" / "x.log", "Failed to create log directory: Not a directory"},
      {home.path() / "file" / "x.log", "Failed to open log file: Not a directory"},
      {home.path() / "dir.log", "Failed to open log file: Is a directory"},
  };
  // Each failure comes from the filesystem before the script starts: a file where a folder of the
  // path must be, or a folder at the log path. The strerror text follows the step that failed.
  InProcessApp app;
  for (const auto& c : cases) {
    auto r = app.call("execute_command", command_args(logged_command("echo hi", c.log)));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// The completion block follows every line of the run, however much is still in the pipes
// when the script ends.
TEST(BackgroundRun, TheCompletionBlockComesLast) {
  InProcessApp app;
  const fs::path log = app.home() / "x.log";
  const std::string script =
      "yes 0123456789012345678901234567890123456789 | head -n 250000; "
      "yes abcdefghijabcdefghijabcdefghijabcdefghij | head -n 250000 >&2; echo last-out; echo last-err >&2; exit 4";
  // The log must end with this block: the stamped completion line with code 4, then a rule of 40
  // dashes.
  const std::string block = std::string(kStamp) + " 命令执行完成 (返回码: 4)\n" + std::string(40, '-') + "\n";
  // Four runs give any race between draining the pipes and the script's exit several chances to
  // show.
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    fs::remove(log);
    auto r = app.call("execute_command", command_args(logged_command(script, log)));
    ASSERT_TRUE(r.ok()) << r.error();
    finish_logged_runs();
    const std::string text = read_file(log);
    ASSERT_TRUE(text.ends_with(block)) << text.substr(text.size() - std::min<std::size_t>(text.size(), 300));
    const std::string lines = text.substr(0, text.size() - block.size());
    // Two header lines, 250000 lines from each stream, and the two last lines.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2 + 500000 + 2);
    // Either stream's last line may come last, since the streams are read separately.
    EXPECT_TRUE(lines.ends_with("\nlast-out\n") || lines.ends_with("\nlast-err\n"));
  }
}

// What a script leaves running keeps its output going to the log in the app; the
// completion block comes when all of it is in.
TEST(BackgroundRun, LogsWhatTheScriptLeftRunningBeforeTheCompletionBlock) {
  InProcessApp app;
  const fs::path log = app.home() / "x.log";
  const fs::path go = app.home() / "go";
  // The lines printed are not in the header line that shows the script.
  const std::string script = "(" + shell_wait_for(go) + "echo late-$((1+1))) & echo early-$((1+1))";
  auto r = app.call("execute_command", command_args(logged_command(script, log)));
  ASSERT_TRUE(r.ok()) << r.error();
  // The background subshell waits for the go file, so early-2 is logged while it still runs, and
  // writing go releases it.
  ASSERT_TRUE(wait_until([&] { return file_contains(log, "early-2\n"); }));
  write_file(go, "");
  ASSERT_TRUE(wait_until([&] { return file_contains(log, std::string(40, '-') + "\n"); }));
  // late-2 must sit between early-2 and the completion block, whose return code 0 comes from the
  // script's own last command.
  EXPECT_EQ(read_file(log), std::string(kStamp) + " 开始执行，刷新查看日志\n" + kStamp + " 执行命令: " + script +
                                "\nearly-2\nlate-2\n" + kStamp + " 命令执行完成 (返回码: 0)\n" + std::string(40, '-') + "\n");
}

// Scripts start as from a fresh shell: default signal handling, no signal blocked, and no
// descriptor of the app's but the standard three, whatever the app's own state.
TEST(BackgroundRun, ScriptsStartClean) {
  InProcessApp app;
  const fs::path log = app.home() / "x.log";
  // The calling thread ignores SIGPIPE and SIGUSR2, blocks SIGUSR1, and holds a descriptor
  // without close-on-exec, as libraries in a desktop app do.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_pipe {}, old_usr2 {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &old_usr2), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  // Opened without O_CLOEXEC, this descriptor would reach the script unless the executor closes
  // it.
  UniqueFd leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked.valid());

  // ls lists the descriptors of the shell; grep reads the signal state it got from the shell.
  const std::string script = "ls /proc/$$/fd; grep -E '^Sig(Blk|Ign):' /proc/self/status";
  // The signal state is restored right after the call and before its result is asserted, so a
  // failed call still leaves this thread as it was.
  auto r = app.call("execute_command", command_args(logged_command(script, log)));
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR2, &old_usr2, nullptr);
  ASSERT_TRUE(r.ok()) << r.error();
  finish_logged_runs();
  // Only descriptors 0, 1 and 2 may be listed, and both the blocked and the ignored signal masks
  // must be zero.
  EXPECT_EQ(split_completion(read_file(log)).lines, std::string(kStamp) + " 开始执行，刷新查看日志\n" + kStamp +
                                                        " 执行命令: " + script +
                                                        "\n0\n1\n2\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(BackgroundRun, NoShellKeepsTheHeaderLines) {
  TempDir home;
  const fs::path log = home.path() / "x.log";
  // PATH names a folder that does not exist, so no shell is found: the CLI exits with 1, and the
  // log keeps the two header lines written before the start.
  auto run = run_cli(home.path(), {"execute_command", dump_json(command_args(logged_command("echo hi", log)), -1).value()},
                     {{"PATH", (home.path() / "empty").string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.last_err_line(), "Failed to execute command: No such file or directory");
  EXPECT_EQ(without_times(read_file(log)), "[T] 开始执行，刷新查看日志\n[T] 执行命令: echo hi\n");
}

TEST(BackgroundRun, WithoutLogSuffixTheChildIsReaped) {
  InProcessApp app;
  const fs::path pid_file = app.home() / "pid";
  const std::string command = "echo noise; echo noise >&2; echo $$ > '" + pid_file.string() + "'";
  auto r = app.call("execute_command", command_args(command));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json("命令已在后台启动: " + command));
  ASSERT_TRUE(wait_until([&] { return file_contains(pid_file, "\n"); }));
  // The pid is the file's text without its trailing newline.
  const std::string pid = read_file(pid_file).substr(0, read_file(pid_file).size() - 1);
  // A child nobody reaps stays in the process table as a zombie.
  EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + pid); })) << "child " << pid << " not reaped";
}

TEST(BackgroundRun, RefusesAScriptWithANulByte) {
  InProcessApp app;
  // The length 15 keeps the NUL inside the string, and the call fails with the EINVAL text instead
  // of running a truncated script.
  auto r = app.call("execute_command", command_args(std::string("echo a\0; echo b", 15)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to execute command: Invalid argument");
}

TEST(ExecuteCommandArgs, AreCheckedBeforeAnythingRuns) {
  InProcessApp app;
  // A string for terminalMode is a type error, and the next call leaves out usePowershell and gets
  // it named as missing.
  auto r = app.call("execute_command", Json{{"command", "true"}, {"terminalMode", "no"}, {"usePowershell", false}});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("invalid args `terminalMode` for command `execute_command`: ")) << r.error();
  r = app.call("execute_command", Json{{"command", "true"}, {"terminalMode", false}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `usePowershell` for command `execute_command`: command execute_command missing required key "
            "usePowershell");
}

}  // namespace
}  // namespace lomira::test
