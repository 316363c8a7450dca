// Where a task's script runs, with real processes: the folder it starts in (background and
// terminal mode, runs and stop scripts) and the environment it gets.
#include <gtest/gtest.h>

#include "exec/logged_runs.h"
#include "exec/task_runner.h"
#include "exec_test_support.h"

namespace lomira::test {
namespace {

// A store in a temporary folder whose home folder is `home`.
struct Runner {
  // Declared first because members are built in declaration order and the paths below are made
  // from it; moved lower, they would read a folder not yet made.
  TempDir dir;
  fs::path home = dir.path() / "home";
  // Sets HOME to the temporary home for the runner's whole life, so "~", relative folders and the
  // no-folder case all resolve inside the test folder and not in the user's home.
  ScopedEnv home_env{"HOME", home.string()};
  fs::path logs = dir.path() / "data" / "logs";
  // A fixed instant and zone, so any stamp the store or history writes does not depend on when the
  // test runs.
  Clock clock = Clock::fixed(local_instant("Europe/Berlin", "2025-03-01 09:30:05"), "Europe/Berlin");
  // Starts with no tasks (LoadedTasks{}); each test adds its own through lock(), which the helper
  // below uses too.
  Guarded<TaskManager> store{dir.path() / "data" / "commands.json", logs, LoadedTasks{}, clock};
  // The history writes into the same logs folder the store was given, and with the same clock.
  RunTracking runs{RunningTasks::create(), std::make_shared<RunHistory>(logs, clock)};

  Runner() {
    fs::create_directories(logs);
    // The space in "sub dir" makes every case pass a folder name that would split if it went
    // unquoted.
    fs::create_directories(home / "sub dir");
  }
  // A destructor's body runs before its members are destroyed, so finish_logged_runs is called
  // while the temporary folder and the store still exist.
  ~Runner() { finish_logged_runs(); }
  // Dereferences find_task unchecked, so the id must already be in the store.
  Task task(const std::string& id) { return *store.lock()->find_task(id); }
};

// A terminal emulator standing in for the user's: it runs what it is given, in its folder.
struct StandInTerminal {
  fs::path program;
  ScopedEnv terminal;
  // Held for the object's life like TERMINAL, so a run in terminal mode gets /bin/sh and not
  // whatever shell the user has.
  ScopedEnv shell{"SHELL", "/bin/sh"};
  explicit StandInTerminal(const fs::path& dir)
      : program(dir / "term"), terminal("TERMINAL", (dir / "term").string()) {
    // The script drops its first argument with shift and execs the rest as the command, with stdin
    // from /dev/null so nothing blocks waiting for input.
    write_executable(program, "#!/bin/sh\nshift\nexec \"$@\" < /dev/null\n");
  }
};

struct PlaceCase {
  const char* what;
  bool terminal_mode;
  bool stop_script;
  // For example "{dir}/home/sub dir" becomes the temporary folder followed by "/home/sub dir".
  std::optional<std::string> cwd;  // "{dir}" stands for the test's folder
  std::string expected;            // relative to the test's folder
};

// gtest calls this to print a parameter, so failures name the case by its label.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class WorkingFolder : public testing::TestWithParam<PlaceCase> {};

TEST_P(WorkingFolder, IsWhereTheScriptStarts) {
  const PlaceCase& c = GetParam();
  Runner r;
  StandInTerminal terminal(r.dir.path());
  const fs::path out = r.dir.path() / "pwd";
  // pwd writes to a .tmp file that mv then renames into place, so the file appears only when
  // complete and the existence check below never reads half a line.
  const std::string script = "pwd > '" + out.string() + ".tmp'; mv '" + out.string() + ".tmp' '" + out.string() + "'";
  Task t = make_task("t", "n");
  // In the stop-script cases the command is only "true" and the script is the terminate_command,
  // so the pwd file can only come from the stop path.
  t.command = c.stop_script ? "true" : script;
  if (c.stop_script) t.terminate_command = script;
  t.terminal_mode = c.terminal_mode;
  if (c.cwd) {
    std::string cwd = *c.cwd;
    // Replaces the first 5 characters, the length of "{dir}", with the test's folder.
    if (cwd.starts_with("{dir}")) cwd.replace(0, 5, r.dir.path().string());
    t.cwd = cwd;
  }
  ASSERT_TRUE(r.store.lock()->add_task(t));
  // Both calls return once the script is started, not when it ends, so the result below is
  // awaited.
  auto started = c.stop_script ? terminate_task(r.store, r.runs, "t") : execute_task(r.store, r.runs, "t");
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(wait_until([&] { return fs::exists(out); }));
  // pwd ends its output with a newline. The relative case "sub dir" expects home/sub dir, so it
  // resolves against HOME and not against the test process's folder.
  EXPECT_EQ(read_file(out), (r.dir.path() / c.expected).string() + "\n");
}

// Without a folder the script starts in home. "~/sub dir" and "~" are expanded against HOME. The
// stop-script rows check that terminate_task uses the same folder rules.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingFolder,
    testing::Values(PlaceCase{"background, none: the home folder", false, false, std::nullopt, "home"},
                    PlaceCase{"background, absolute", false, false, "{dir}/home/sub dir", "home/sub dir"},
                    PlaceCase{"background, from home", false, false, "~/sub dir", "home/sub dir"},
                    PlaceCase{"background, relative", false, false, "sub dir", "home/sub dir"},
                    PlaceCase{"background stop script", false, true, "{dir}/home/sub dir", "home/sub dir"},
                    PlaceCase{"terminal, none", true, false, std::nullopt, "home"},
                    PlaceCase{"terminal, absolute", true, false, "{dir}/home/sub dir", "home/sub dir"},
                    PlaceCase{"terminal stop script", true, true, "~", "home"}));

// A folder that is not there fails the start with its name, and the task stays as it was:
// no stamp, no count used, no log, commands.json untouched.
TEST(WorkingFolder, AMissingFolderFailsTheStartAndChangesNothing) {
  Runner r;
  StandInTerminal terminal(r.dir.path());
  const fs::path ran = r.dir.path() / "ran";
  // Both modes share one runner, so the first pass adds the task and the second updates it (see
  // the store block below).
  for (bool terminal_mode : {false, true}) {
    SCOPED_TRACE(terminal_mode ? "terminal" : "background");
    Task t = make_task("t", "n");
    t.command = "touch '" + ran.string() + "'";
    t.terminate_command = t.command;
    t.terminal_mode = terminal_mode;
    // A remaining count of 2 out of 3 makes any count used by a refused start show up as a
    // difference from `before`.
    t.schedule.count = 3;
    t.schedule.remaining_count = 2;
    t.cwd = (r.dir.path() / "gone").string();
    {
      auto store = r.store.lock();
      // The task is still there from the first mode's pass, so it is updated then; adding it again
      // would be refused.
      ASSERT_TRUE(store->find_task("t") ? store->update_task("t", t) : store->add_task(t));
    }
    const Task before = r.task("t");
    // The file's exact bytes, so that even a rewrite with the same content shows up.
    const std::string saved = read_file(r.dir.path() / "data" / "commands.json");
    // Start and stop are both refused, each with the same message naming the folder.
    for (bool stop : {false, true}) {
      auto refused = stop ? terminate_task(r.store, r.runs, "t") : execute_task(r.store, r.runs, "t");
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), "Working folder does not exist: " + (r.dir.path() / "gone").string());
      EXPECT_EQ(r.task("t"), before);
      EXPECT_EQ(read_file(r.dir.path() / "data" / "commands.json"), saved);
    }
    // A file is no folder either.
    write_file(r.dir.path() / "file", "");
    // A regular file at that path gives a different message than a missing one; only the start is
    // checked here.
    t.cwd = (r.dir.path() / "file").string();
    ASSERT_TRUE(r.store.lock()->update_task("t", t));
    auto refused = execute_task(r.store, r.runs, "t");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Working folder is not a folder: " + (r.dir.path() / "file").string());
  }
  // Waits for any logged run before checking, so a command that did start would already have made
  // `ran`.
  finish_logged_runs();
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_FALSE(fs::exists(r.logs / "t.log"));
  // Nothing is on record at all, not even a failed run.
  EXPECT_FALSE(r.runs.history->last("t"));
}

// The task's variables reach the script byte for byte, after the app's own; the identity
// variables stay the app's.
TEST(TaskEnvironment, ReachesTheScriptByteForByte) {
  Runner r;
  // The app's own value, which the script must see unchanged.
  ScopedEnv identity("LOMIRA_VERSION", "9.8.7");
  // In the process environment as "old"; the task's "new" must win, since the task's variables
  // come after the app's.
  ScopedEnv replaced("TASK_REPLACED", "old");
  // The values hold spaces, every shell quoting character, '=', an empty string and non-ASCII
  // text, each of which a careless pass through a shell would change.
  const TaskEnv env{{"WITH_SPACES", "  two  spaces  "},
                    {"QUOTES", "\"double\" 'single' `back` $HOME \\"},
                    {"EQUALS", "a=b==c="},
                    {"EMPTY", ""},
                    {"UNICODE", "中文 😀"},
                    {"TASK_REPLACED", "new"}};
  Task t = make_task("t", "n");
  t.env = env;
  // For each name, eval builds printf '%s' "$NAME" > NAME. For n=EQUALS the file EQUALS gets
  // a=b==c= exactly, with no newline since '%s' adds none, and the double quotes keep the spaces.
  t.command = "for n in WITH_SPACES QUOTES EQUALS EMPTY UNICODE TASK_REPLACED LOMIRA_VERSION; do "
              "eval \"printf '%s' \\\"\\$$n\\\"\" > \"$n\"; done";
  // The script writes its files into its starting folder, so this is where they are read back.
  t.cwd = r.dir.path().string();
  ASSERT_TRUE(r.store.lock()->add_task(t));
  ASSERT_TRUE(execute_task(r.store, r.runs, "t"));
  // Waits for the script to end before its files are read.
  finish_logged_runs();
  // TASK_REPLACED is expected to read "new" here.
  for (const auto& [name, value] : env) EXPECT_EQ(read_file(r.dir.path() / name), value) << name;
  EXPECT_EQ(read_file(r.dir.path() / "LOMIRA_VERSION"), "9.8.7");
}

// What the store refuses to keep, and a task from a file that holds it anyway (edited by
// hand) refuses to run, unchanged.
TEST(TaskEnvironment, BadNamesAndIdentityVariablesAreRefused) {
  // Names starting with a digit, holding '-', ' ', '=' or non-ASCII letters, and the empty name
  // are refused. So is anything starting with LOMIRA_, even the bare prefix, and a NUL inside a
  // value. In the mixed case the valid OK comes first and the error names only the bad one.
  struct Refused {
    TaskEnv env;
    std::string error;
  } cases[] = {
      {{{"1ABC", "x"}}, "Invalid environment variable name: \"1ABC\""},
      {{{"A-B", "x"}}, "Invalid environment variable name: \"A-B\""},
      {{{"A B", "x"}}, "Invalid environment variable name: \"A B\""},
      {{{"", "x"}}, "Invalid environment variable name: \"\""},
      {{{"A=B", "x"}}, "Invalid environment variable name: \"A=B\""},
      {{{"NAMÉ", "x"}}, "Invalid environment variable name: \"NAMÉ\""},
      {{{"OK", "x"}, {"LOMIRA_USER_UUID", "x"}}, "Environment variable LOMIRA_USER_UUID is set by the app and can't be changed"},
      {{{"LOMIRA_", "x"}}, "Environment variable LOMIRA_ is set by the app and can't be changed"},
      {{{"NUL", std::string("a\0b", 3)}}, "Environment variable NUL can't hold a NUL byte"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.error);
    Task t = make_task("t", "n");
    t.env = c.env;
    // A fresh runner for each case, so every add starts from an empty store and file.
    Runner r;
    auto added = r.store.lock()->add_task(t);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), c.error);

    // save_tasks writes the file without add_task's checks, which puts the refused task on disk as
    // a hand edit would.
    ASSERT_TRUE(save_tasks(r.dir.path() / "data" / "commands.json", {t}));
    // A second store loaded from that file; starting from it must fail with the same message as
    // the add, and leave the task as loaded.
    Guarded<TaskManager> loaded(r.dir.path() / "data" / "commands.json", r.logs,
                                load_task_file(r.dir.path() / "data" / "commands.json").value(), r.clock);
    auto refused = execute_task(loaded, r.runs, "t");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(*loaded.lock()->find_task("t"), t);
  }
  // The other options are checked the same way.
  Runner r;
  Task t = make_task("t", "n");
  t.timeout_sec = 0;
  // Limits are inclusive: timeout_sec 1 is allowed but 0 is not, and retries.count 10 is allowed
  // but 11 is not.
  EXPECT_EQ(r.store.lock()->add_task(t).error(), "timeout_sec must be at least 1");
  t.timeout_sec = 1;
  t.retries = Retries{11, 0};
  EXPECT_EQ(r.store.lock()->add_task(t).error(), "retries.count must be at most 10");
  t.retries = Retries{10, 0};
  EXPECT_TRUE(r.store.lock()->add_task(t));
}

}  // namespace
}  // namespace lomira::test
