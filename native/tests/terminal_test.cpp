/*
 * Tests how a shell script is handed to a terminal window: on macOS it is wrapped in an
 * AppleScript for osascript, and on Linux it goes to an emulator found through $TERMINAL or PATH.
 * Small shell scripts written into temporary directories take the place of osascript and of the
 * emulators. Each writes its arguments NUL-separated to the file named by LOMIRA_TEST_RECORD, and
 * recorded_args reads them back, so the tests can compare exact argument vectors. The macOS tests
 * call the platform functions directly. The Linux tests go through the built CLI with run_cli and
 * then wait for the emulator to leave its record.
 */
#include <gtest/gtest.h>

#include "common/strict_json.h"
#include "exec_test_support.h"
#include "platform/terminal.h"

namespace lomira::test {
namespace {

// Only backslash and double quote gain a backslash; newlines, $, ; and backticks pass through as
// written. For example, the script echo \" becomes echo \\\" inside the AppleScript string: the
// backslash doubles and the quote is escaped.
TEST(AppleScript, EscapesOnlyBackslashesAndDoubleQuotes) {
  struct Case {
    std::string script;
    std::string line;  // the do script line
  } cases[] = {
      {"echo \"a b\"", "    do script \"echo \\\"a b\\\"\""},
      {"printf 'a\\n'", "    do script \"printf 'a\\\\n'\""},
      {"echo \\\"", "    do script \"echo \\\\\\\"\""},
      {"cd /tmp\nls $HOME; `id`", "    do script \"cd /tmp\nls $HOME; `id`\""},
  };
  // Each case expects the whole tell block, with the do script line indented four spaces and
  // followed by activate.
  for (const auto& c : cases)
    EXPECT_EQ(platform::terminal_apple_script(c.script),
              "tell application \"Terminal\"\n" + c.line + "\n    activate\nend tell")
        << c.script;
}

// An osascript stand-in on PATH that records its arguments and answers as told.
class Osascript : public ::testing::Test {
 protected:
  // The script records $@ with a NUL after each argument, so arguments holding spaces or newlines
  // stay whole. It then acts on LOMIRA_TEST_MODE: ok prints one result line, fail writes an error
  // to stderr and exits 1, bad-out and bad-err print a byte that is not valid UTF-8, and killed
  // sends SIGKILL to itself.
  Osascript() {
    write_executable(dir_.path() / "bin" / "osascript",
                     "#!/bin/sh\n"
                     "printf '%s\\0' \"$@\" > \"$LOMIRA_TEST_RECORD\"\n"
                     "case \"$LOMIRA_TEST_MODE\" in\n"
                     "  ok) printf 'tab 1 of window id 42\\n' ;;\n"
                     "  fail) printf 'execution error: Not authorised to send Apple events. (-1743)\\n' >&2; exit 1 ;;\n"
                     "  bad-out) printf 'x\\377\\n' ;;\n"
                     "  bad-err) printf 'x\\377\\n' >&2; exit 1 ;;\n"
                     "  killed) kill -9 $$ ;;\n"
                     "esac\n");
  }
  fs::path record() const { return dir_.path() / "record"; }

  // Members are built in declaration order, so the directory exists before PATH and
  // LOMIRA_TEST_RECORD point into it. They are destroyed in reverse order, so both variables are
  // restored before the directory is removed.
  TempDir dir_;
  ScopedEnv path_{"PATH", path_with_first(dir_.path() / "bin")};
  ScopedEnv record_{"LOMIRA_TEST_RECORD", record().string()};
};

// The script mixes quotes, $, ;, a backslash and backticks. It must reach osascript only inside
// the single -e argument, changed by nothing but AppleScript escaping. osascript's stdout comes
// back as the result with its newline kept.
TEST_F(Osascript, GetsTheAppleScriptAsOneArgument) {
  ScopedEnv mode("LOMIRA_TEST_MODE", "ok");
  const std::string script = "echo \"$HOME\" 'it''s' ; rm -rf \"/nothing\" \\ `id`";
  auto r = platform::run_in_macos_terminal(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "tab 1 of window id 42\n");
  EXPECT_EQ(recorded_args(record()), (std::vector<std::string>{"-e", platform::terminal_apple_script(script)}));
}

// A non-zero exit gives a fixed prefix followed by the whole of stderr. A kill by signal gives the
// prefix alone. Undecodable output on either stream is reported as a decode error, even in
// bad-err, which also exits 1.
TEST_F(Osascript, ReportsItsFailures) {
  struct Case {
    const char* mode;
    std::string error;
  } cases[] = {
      {"fail", "执行任务失败: execution error: Not authorised to send Apple events. (-1743)\n"},
      {"killed", "执行任务失败: "},
      {"bad-out", "Failed to decode stdout: stream did not contain valid UTF-8"},
      {"bad-err", "Failed to decode stderr: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // Scoped to one iteration, so each case sets its own mode and the previous value is restored
    // before the next case.
    ScopedEnv mode("LOMIRA_TEST_MODE", c.mode);
    auto r = platform::run_in_macos_terminal("echo hi");
    ASSERT_FALSE(r.ok()) << c.mode;
    EXPECT_EQ(r.error(), c.error) << c.mode;
  }
}

// PATH holds only an empty directory, so osascript cannot be started at all. That is reported with
// the system's error text, not with the task-failure prefix.
TEST(OsascriptMissing, IsAStartFailure) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().string());
  auto r = platform::run_in_macos_terminal("echo hi");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to execute command: No such file or directory");
}

// Terminal emulator stand-ins: they record how they were called (program first), drop
// their run flag and run the rest, as a terminal window would.
constexpr const char* kEmulator =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$0\" \"$@\" > \"$LOMIRA_TEST_RECORD.tmp\" && mv \"$LOMIRA_TEST_RECORD.tmp\" "
    "\"$LOMIRA_TEST_RECORD\"\n"
    "case \"$1\" in -*) shift ;; esac\n"
    "exec \"$@\" < /dev/null\n";

// The command every emulator is given: sh -c runs the script as its $1 with $0 set to sh. exec
// then replaces that shell with $SHELL, or sh when unset, so the window keeps a shell after the
// script ends.
const std::string kWrapper = "sh -c \"$1\"; exec \"${SHELL:-sh}\"";

// The execute_command arguments that ask for a terminal window without PowerShell.
Json terminal_args(const std::string& command) {
  return Json{{"command", command}, {"terminalMode", true}, {"usePowershell", false}};
}

// The script holds single and double quotes, a variable and a backtick command. It must reach the
// emulator as one argument after the wrapper and its $0. The marker file then shows that a real
// shell ran it and expanded LOMIRA_PLATFORM to linux.
TEST(LinuxTerminal, RunsTheScriptUnquotedInANewWindow) {
  TempDir home;
  const fs::path emulator = home.path() / "bin" / "my-term";
  write_executable(emulator, kEmulator);
  const fs::path record = home.path() / "record", marker = home.path() / "marker";
  const std::string script = "printf '%s\\n' \"it's \\\"quoted\\\" $LOMIRA_PLATFORM\" `echo x` > '" +
                             marker.string() + "'\n";
  auto run = run_cli(home.path(), {"execute_command", dump_json(terminal_args(script), -1).value()},
                     {{"TERMINAL", emulator.string()}, {"LOMIRA_TEST_RECORD", record.string()}, {"SHELL", "/bin/sh"}});
  ASSERT_EQ(run.status, 0) << run.err;
  // The CLI answers with an empty JSON string and does not wait for the window.
  EXPECT_EQ(run.last_out_line(), "\"\"");
  // The emulator may still be running after the CLI has exited. It writes to a .tmp file and
  // renames it, so once the record exists it is complete.
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }));
  // Only the script's final newline is dropped before it is handed over: "...marker'\n" arrives as
  // "...marker'".
  const std::string trimmed = script.substr(0, script.size() - 1);
  EXPECT_EQ(recorded_args(record),
            (std::vector<std::string>{emulator.string(), "-e", "sh", "-c", kWrapper, "sh", trimmed}));
  // The script runs in the emulator's process, after the CLI has returned, so the test polls for
  // its output.
  ASSERT_TRUE(wait_until([&] { return file_contains(marker, "\n"); }));
  EXPECT_EQ(read_file(marker), "it's \"quoted\" linux\nx\n");
}

// Looks only in /usr/bin and /bin. On a miss it records a failure but returns the bare name, so
// the caller's symlink is still made and the case carries on.
fs::path find_tool(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin"})
    if (fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
  ADD_FAILURE() << "no " << name;
  return name;
}

// A TERMINAL value naming an installed emulator wins. When TERMINAL is empty or names nothing
// installed, another installed emulator is chosen over xterm, and xterm is used only when it is
// the sole one. The run flag depends on the emulator: -- for gnome-terminal, -x for
// xfce4-terminal, none for kitty, and -e otherwise.
TEST(LinuxTerminal, ChoosesTheEmulatorAndItsRunFlag) {
  struct Case {
    std::vector<std::string> installed;
    std::string terminal_env;  // a name among the installed ones, or empty
    std::string chosen;
    std::vector<std::string> flag;
  } cases[] = {
      {{"xterm", "x-terminal-emulator", "my-term"}, "my-term", "my-term", {"-e"}},
      {{"xterm", "x-terminal-emulator"}, "", "x-terminal-emulator", {"-e"}},
      {{"xterm", "x-terminal-emulator"}, "not-installed", "x-terminal-emulator", {"-e"}},
      {{"xterm", "gnome-terminal"}, "", "gnome-terminal", {"--"}},
      {{"xterm", "xfce4-terminal"}, "xfce4-terminal", "xfce4-terminal", {"-x"}},
      {{"xterm", "kitty"}, "", "kitty", {}},
      {{"xterm"}, "", "xterm", {"-e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    TempDir home;
    // PATH below is only this bin directory, so the emulator script, which finds mv through PATH,
    // needs the symlinked tools next to it.
    for (const auto& name : c.installed) write_executable(home.path() / "bin" / name, kEmulator);
    // Only the stand-ins and the tools they use are on PATH, whatever the machine has installed.
    for (const char* tool : {"sh", "mv"}) fs::create_symlink(find_tool(tool), home.path() / "bin" / tool);
    const fs::path record = home.path() / "record";
    auto run = run_cli(home.path(), {"execute_command", dump_json(terminal_args("true"), -1).value()},
                       {{"TERMINAL", c.terminal_env},
                        {"PATH", (home.path() / "bin").string()},
                        {"LOMIRA_TEST_RECORD", record.string()},
                        {"SHELL", "/bin/sh"}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(wait_until([&] { return fs::exists(record); }));
    // The emulator is recorded by the full path it was found at, followed by its flag if any, then
    // the wrapper running the script true.
    std::vector<std::string> expected{(home.path() / "bin" / c.chosen).string()};
    expected.insert(expected.end(), c.flag.begin(), c.flag.end());
    expected.insert(expected.end(), {"sh", "-c", kWrapper, "sh", "true"});
    EXPECT_EQ(recorded_args(record), expected);
  }
}

// PATH points at a directory that is never created, and TERMINAL names nothing, so no emulator can
// be found. The CLI exits 1, and its last stderr line tells the user to set $TERMINAL.
TEST(LinuxTerminal, NoEmulatorIsAStartFailure) {
  TempDir home;
  auto run = run_cli(home.path(), {"execute_command", dump_json(terminal_args("true"), -1).value()},
                     {{"TERMINAL", "nowhere-term"}, {"PATH", (home.path() / "empty").string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.last_err_line(), "Failed to execute command: no terminal emulator found (set $TERMINAL)");
}

}  // namespace
}  // namespace lomira::test
