// Run records: a line when a run starts and one when it ends, in logs/{id}.runs.jsonl; read
// back merged, newest first; runs left under way by a process that is gone marked interrupted.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/strict_json.h"
#include "exec/logged_runs.h"
#include "exec/run_history.h"
#include "exec_test_support.h"
#include "platform/process.h"
#include "platform/process_start.h"

namespace lomira::test {
namespace {

// Adds a task through the app's add_task call; a failed ASSERT here ends only this helper, and the
// calling test goes on.
void add(InProcessApp& app, Json task) {
  auto added = app.call("add_task", Json{{"task", std::move(task)}});
  ASSERT_TRUE(added.ok()) << added.error();
}

// Fetches up to limit run records for the task; on a failed call it returns an empty array, so the
// caller's size check fails instead of reading an error.
Json runs_of(InProcessApp& app, const std::string& id, unsigned limit = 20) {
  auto runs = app.call("get_task_runs", Json{{"id", id}, {"limit", limit}});
  EXPECT_TRUE(runs.ok()) << runs.error();
  return runs.ok() ? *runs : Json::array();
}

// Finds the task in the get_tasks list by id; when it is absent this records a failure and returns
// an empty Json.
Json listed(InProcessApp& app, const std::string& id) {
  const auto tasks = app.call("get_tasks", Json::object());
  for (const Json& task : tasks.value())
    if (task["id"] == id) return task;
  ADD_FAILURE() << "no task " << id;
  return {};
}

TEST(RunHistory, EachEndIsRecordedAndTheListCarriesTheLastResult) {
  struct Case {
    const char* id;
    const char* script;
    const char* result;
    // An empty optional means the record must have no exit_code field at all; the killed script
    // ends by signal 9 and so has none, while the others have no signal field.
    std::optional<int> exit_code;
    std::optional<int> signal;
  } cases[] = {
      {"ok", "echo fine", "ok", 0, std::nullopt},
      {"exit3", "echo bad; exit 3", "failed", 3, std::nullopt},
      {"killed", "kill -KILL $$", "failed", std::nullopt, 9},
  };
  InProcessApp app;
  for (const auto& c : cases) add(app, task_json(c.id, c.script));
  // A task that never ran carries no last_result in the list.
  EXPECT_FALSE(listed(app, "ok").contains("last_result"));  // never run
  for (const auto& c : cases) ASSERT_TRUE(app.call("execute_task", Json{{"id", c.id}}).ok());
  // Ends are read only after finish_logged_runs; every later check of an end follows such a call.
  finish_logged_runs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Json runs = runs_of(app, c.id);
    ASSERT_EQ(runs.size(), 1u);
    const Json& run = runs[0];
    EXPECT_EQ(run["trigger"], "manual");
    EXPECT_EQ(run["mode"], "background");
    EXPECT_EQ(run["start"], "2025-03-01 09:30:05");
    EXPECT_EQ(run["end"], "2025-03-01 09:30:05");
    EXPECT_EQ(run["result"], c.result);
    EXPECT_EQ(run.contains("exit_code") ? std::optional<int>(run["exit_code"].get<int>()) : std::nullopt, c.exit_code);
    EXPECT_EQ(run.contains("signal") ? std::optional<int>(run["signal"].get<int>()) : std::nullopt, c.signal);
    EXPECT_TRUE(run.contains("duration_ms"));
    // The first run of a fresh log starts at byte 0 of it.
    EXPECT_EQ(run["log_offset"], 0);
    EXPECT_EQ(listed(app, c.id)["last_result"], c.result);
    const Json last = listed(app, c.id)["last_run"];
    EXPECT_EQ(last["start"], "2025-03-01 09:30:05");
    EXPECT_EQ(last.contains("exit_code") ? std::optional<int>(last["exit_code"].get<int>()) : std::nullopt, c.exit_code);
    EXPECT_EQ(last.contains("signal") ? std::optional<int>(last["signal"].get<int>()) : std::nullopt, c.signal);
  }

  // A second run starts where the first one's log ended, and comes first; a stop is on
  // record but is not the task's last result.
  Json stoppable = task_json("ok2", "exit 0");
  // The stop script exits 5, so the stop run is recorded with result failed.
  stoppable["terminate_command"] = "exit 5";
  add(app, stoppable);
  ASSERT_TRUE(app.call("execute_task", Json{{"id", "ok2"}}).ok());
  finish_logged_runs();
  // Log size after the first run, which the second run must name as its log_offset.
  const auto first_log_size = fs::file_size(app.log_of("ok2"));
  ASSERT_TRUE(app.call("execute_task", Json{{"id", "ok2"}}).ok());
  finish_logged_runs();
  ASSERT_TRUE(app.call("terminate_task", Json{{"id", "ok2"}}).ok());
  finish_logged_runs();
  const Json runs = runs_of(app, "ok2");
  ASSERT_EQ(runs.size(), 3u);
  // Newest first: the stop is runs[0], the second execute runs[1] and the first runs[2].
  EXPECT_EQ(runs[0]["trigger"], "stop");
  EXPECT_EQ(runs[0]["result"], "failed");
  EXPECT_EQ(runs[1]["log_offset"], first_log_size);
  EXPECT_EQ(runs_of(app, "ok2", 1).size(), 1u);
  // The stop failed, yet last_result stays ok from the second execute, so a stop run does not set
  // it.
  EXPECT_EQ(listed(app, "ok2")["last_result"], "ok");

  // Deleting the task takes its records with it; clearing the log does not.
  ASSERT_TRUE(app.call("clear_task_log", Json{{"id", "ok"}}).ok());
  // clear_task_log leaves the one record of ok in place.
  EXPECT_EQ(runs_of(app, "ok").size(), 1u);
  ASSERT_TRUE(app.call("delete_task", Json{{"id", "ok"}}).ok());
  EXPECT_FALSE(fs::exists(app.logs_dir() / "ok.runs.jsonl"));
}

TEST(RunHistory, ATerminalWindowsRunIsOnRecordWithItsResultUnknown) {
  InProcessApp app;
  Json task = task_json("t", "echo hi");
  task["terminal_mode"] = true;
  add(app, task);
  // With TERMINAL set to /bin/true the window command returns at once, so the run's outcome is
  // never seen.
  ScopedEnv terminal("TERMINAL", "/bin/true");  // a window that opens and closes at once
  ASSERT_TRUE(app.call("execute_task", Json{{"id", "t"}}).ok());
  const Json runs = runs_of(app, "t");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["mode"], "terminal");
  EXPECT_EQ(runs[0]["result"], "unknown");
  // Such a run has a start record but no end.
  EXPECT_FALSE(runs[0].contains("end"));
  EXPECT_EQ(listed(app, "t")["last_result"], "unknown");
}

// A process that recorded a start and was killed before the end: at the next start the run
// is interrupted if its process is gone, and left running while it still goes on.
TEST(RunHistory, RunsLeftUnderWayAreInterruptedOnceTheirProcessIsGone) {
  TempDir dir;
  const Clock clock = Clock::fixed(local_instant("Europe/Berlin", "2025-03-02 08:00:00"), "Europe/Berlin");
  // Spawns and reaps a short process so its pid names no live process; its start time is read
  // before the wait and may still be missing, hence value_or(1) below.
  auto gone = platform::spawn({"true"}, {});
  ASSERT_TRUE(gone);
  const pid_t gone_pid = gone->pid();
  const auto gone_start = platform::process_start_time(gone_pid);
  ASSERT_TRUE(gone->wait());
  // The test's own pid serves as the process that is still alive.
  const pid_t alive = ::getpid();
  const auto alive_start = platform::process_start_time(alive);
  ASSERT_TRUE(alive_start);
  auto start_line = [](const char* run, pid_t pid, std::uint64_t started) {
    return dump_json(Json{{"run", run}, {"trigger", "schedule"}, {"mode", "background"}, {"start", "2025-03-01 09:00:00"},
                          {"log_offset", 7}, {"pid", pid}, {"pid_start", started}}, -1).value() + "\n";
  };
  // Three start records, oldest first, then the partial end line of a crash; that line is ignored,
  // so the alive run stays running.
  write_file(dir.path() / "t.runs.jsonl",
             start_line("gone", gone_pid, gone_start.value_or(1)) +
                 start_line("reused", alive, *alive_start + 1) +  // the pid now names another process
                 start_line("alive", alive, *alive_start) +
                 R"({"run":"alive","end":"2025-03-01 09:)");  // the partial line of a crash

  RunHistory history(dir.path(), clock);
  history.load({"t"});
  const auto runs = history.runs("t", 10).value();
  // Newest first: runs[0] is alive, runs[1] is reused, whose pid matches but start time does not,
  // and runs[2] is gone; both of the last two are interrupted, with the load time as their end.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].result(), "running");
  EXPECT_EQ(runs[1].result(), "interrupted");
  EXPECT_EQ(runs[2].result(), "interrupted");
  EXPECT_EQ(runs[2].end, "2025-03-02 08:00:00");
  EXPECT_EQ(history.last("t")->result(), "running");
  // Marked in the file, once.
  RunHistory again(dir.path(), clock);
  again.load({"t"});
  EXPECT_EQ(again.runs("t", 10).value()[2].result(), "interrupted");
  EXPECT_NE(read_file(dir.path() / "t.runs.jsonl").find(R"({"run":"gone","end":"2025-03-02 08:00:00","interrupted":true})"),
            std::string::npos);
}

TEST(RunHistory, EachFileKeepsItsNewestRunsAndNoIdLeavesTheFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "logs");
  const Clock clock = Clock::fixed(local_instant("UTC", "2025-03-02 08:00:00"), "UTC");
  RunHistory history(dir.path() / "logs", clock);
  // Writes kRunsKept + 5 finished runs whose log_offset is their index, from 0 to kRunsKept + 4.
  for (std::size_t i = 0; i < kRunsKept + 5; ++i)
    history.end(history.begin("t", "schedule", "background", i, ::getpid()), platform::ExitStatus{0, false, 0});
  history.trim({"t"});
  const auto runs = history.runs("t", 2 * kRunsKept).value();
  // trim keeps only the newest kRunsKept: the front is the last written, and the back has offset
  // 5, so offsets 0 to 4 were dropped.
  ASSERT_EQ(runs.size(), kRunsKept);
  EXPECT_EQ(runs.front().log_offset, kRunsKept + 4);
  EXPECT_EQ(runs.back().log_offset, 5u);
  EXPECT_EQ(runs.back().result(), "ok");

  // Ids that could leave the folder or name no file: begin and end write nothing for them, and
  // runs fails.
  for (const char* id : {"../escape", "a/b", "..", ""}) {
    history.end(history.begin(id, "manual", "background", 0, std::nullopt), platform::ExitStatus{0, false, 0});
    EXPECT_FALSE(history.runs(id, 1)) << id;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "escape.runs.jsonl"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);  // logs/ and logs/t.runs.jsonl
}

}  // namespace
}  // namespace lomira::test
