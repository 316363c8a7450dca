// The scheduler's decisions (a table over the injected clock and zone), and passes carried
// out by the store: runs stamped, next runs moved on, exactly once across checks and restarts.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/scheduler_service.h"
#include "exec/logged_runs.h"
#include "exec/scheduler_pass.h"
#include "task/next_run.h"
#include "task/scheduler.h"
#include "task/task_manager.h"
#include "task/time_text.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace lomira::test;
using std::chrono::floor;
using std::chrono::seconds;
using std::chrono::sys_seconds;
using Kind = ScheduleDecision::Kind;
using Why = ScheduleDecision::Why;

const char* kSh = "Asia/Shanghai";
const char* kBerlin = "Europe/Berlin";
const char* kNewYork = "America/New_York";

// The fixed clock is built only for its zone; its instant is never read.
TimeZone zone_named(const char* name) { return Clock::fixed({}, name).zone; }
// Reads a wall-clock text in that zone and cuts the instant to whole seconds.
sys_seconds at(const char* zone, const char* wall) { return floor<seconds>(local_instant(zone, wall)); }

// The next run is stored as raw text, so a case can leave it empty or give one that does not
// parse.
Task scheduled(std::string id, Schedule schedule, std::optional<std::string> next_run) {
  Task t = make_task(std::move(id), "n", std::move(schedule));
  t.next_run_time = std::move(next_run);
  return t;
}

// One task, one pass: what is decided for it and what the next pass would wait for.
struct Case {
  const char* what;
  const char* zone;
  const char* now;  // local wall clock
  Task task;
  // What the running check answers for every id in this case.
  bool under_way;
  std::optional<Kind> kind;        // nothing: no decision, the task waits
  const char* next;                // the next run stored by the decision, or "" for none
  const char* wake;                // the plan's wake time, or "" for none
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class SchedulerDecides : public testing::TestWithParam<Case> {};

TEST_P(SchedulerDecides, Case) {
  const Case& c = GetParam();
  const TimeZone zone = zone_named(c.zone);
  // The last input is left empty here; the catch-up test below passes the instant of the previous
  // catch-up in it.
  SchedulerInputs in{at(c.zone, c.now), zone, [&c](const std::string&) { return c.under_way; }, std::nullopt};
  const SchedulePlan plan = plan_scheduler_pass({c.task}, in);
  if (!c.kind) {
    EXPECT_TRUE(plan.decisions.empty());
  } else {
    ASSERT_EQ(plan.decisions.size(), 1u);
    EXPECT_EQ(plan.decisions[0].kind, *c.kind);
    // A decision with no next run compares as "", as the disable and no_occurrence rows expect.
    EXPECT_EQ(plan.decisions[0].next ? next_run_text(*plan.decisions[0].next, zone) : "", c.next);
  }
  EXPECT_EQ(plan.wake_at ? next_run_text(*plan.wake_at, zone) : "", c.wake);
}

Task disabled(Task t) {
  t.status = kStatusDisabled;
  return t;
}
// The total is 3 and remaining is what the case gives; a case with 0 remaining is switched off
// instead of run.
Task counted(Task t, std::uint32_t remaining) {
  t.schedule.count = 3;
  t.schedule.remaining_count = remaining;
  return t;
}
// 100 million days is far past the year 9999, so the next run computed from it is held there.
constexpr std::uint32_t kHugeDays = 100'000'000;

// 2025-03-12 is a Wednesday. Berlin leaves winter time on 2025-03-30 and goes back on
// 2025-10-26; New York on 2025-03-09 and 2025-11-02.
INSTANTIATE_TEST_SUITE_P(
    Table, SchedulerDecides,
    testing::Values(
        Case{"a second before its time it waits", kSh, "2025-03-12 09:29:59",
             scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"), false, std::nullopt, "",
             "2025-03-12T09:30:00+0800"},
        Case{"at its time it runs; next run the day after the occurrence", kSh, "2025-03-12 09:30:00",
             scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"), false, Kind::run,
             "2025-03-13T09:30:00+0800", "2025-03-13T09:30:00+0800"},
        Case{"60 s late it still runs, next run counted from the occurrence", kSh, "2025-03-12 09:31:00",
             scheduled("t", {"interval", "", 0, {}, 0, 5}, "2025-03-12T09:30:00+0800"), false, Kind::run,
             "2025-03-12T09:35:00+0800", "2025-03-12T09:35:00+0800"},
        Case{"61 s late it is missed: the next one ahead, no run", kSh, "2025-03-12 09:31:01",
             scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"), false, Kind::reschedule,
             "2025-03-13T09:30:00+0800", "2025-03-13T09:30:00+0800"},
        Case{"a page-written UTC text is read as its instant", kSh, "2025-03-12 09:30:00",
             scheduled("t", {"daily", "09:30"}, "2025-03-12T01:30:00.000Z"), false, Kind::run,
             "2025-03-13T09:30:00+0800", "2025-03-13T09:30:00+0800"},
        Case{"no next run: given one", kSh, "2025-03-12 10:00:00", scheduled("t", {"daily", "09:30"}, std::nullopt),
             false, Kind::reschedule, "2025-03-13T09:30:00+0800", "2025-03-13T09:30:00+0800"},
        Case{"an unreadable next run: given one", kSh, "2025-03-12 08:00:00",
             scheduled("t", {"daily", "09:30"}, "tomorrow"), false, Kind::reschedule, "2025-03-12T09:30:00+0800",
             "2025-03-12T09:30:00+0800"},
        Case{"a run still under way: the occurrence is skipped", kSh, "2025-03-12 09:30:10",
             scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"), true, Kind::skip_running,
             "2025-03-13T09:30:00+0800", "2025-03-13T09:30:00+0800"},
        Case{"no counted runs left: switched off", kSh, "2025-03-12 09:30:00",
             counted(scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"), 0), false, Kind::disable, "",
             ""},
        Case{"disabled tasks are left alone", kSh, "2025-03-12 09:30:00",
             disabled(scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800")), false, std::nullopt, "",
             ""},
        Case{"a time with no hour and minute has no later occurrence", kSh, "2025-03-12 09:30:00",
             scheduled("t", {"daily", "0930"}, "2025-03-12T09:30:00+0800"), false, Kind::no_occurrence, "", ""},
        Case{"a huge interval runs and is held at the year 9999", kSh, "2025-03-12 09:30:00",
             scheduled("t", {"interval", "", kHugeDays}, "2025-03-12T09:30:00+0800"), false, Kind::run,
             "9999-12-31T07:59:59+0800", "9999-12-31T07:59:59+0800"},
        Case{"a huge interval's far next run waits", kSh, "2025-03-12 09:30:00",
             scheduled("t", {"interval", "", kHugeDays}, "9999-12-31T07:59:59+0800"), false, std::nullopt, "",
             "9999-12-31T07:59:59+0800"},
        Case{"Berlin weekly across the spring change keeps 09:30", kBerlin, "2025-03-23 09:30:00",
             scheduled("t", {"weekly", "09:30", 7}, "2025-03-23T09:30:00+0100"), false, Kind::run,
             "2025-03-30T09:30:00+0200", "2025-03-30T09:30:00+0200"},
        Case{"Berlin monthly across the autumn change keeps 09:30", kBerlin, "2025-10-05 09:30:30",
             scheduled("t", {"monthly", "09:30", 5}, "2025-10-05T09:30:00+0200"), false, Kind::run,
             "2025-11-05T09:30:00+0100", "2025-11-05T09:30:00+0100"},
        Case{"Berlin weekly across the autumn change keeps 09:30", kBerlin, "2025-10-19 09:30:00",
             scheduled("t", {"weekly", "09:30", 7}, "2025-10-19T09:30:00+0200"), false, Kind::run,
             "2025-10-26T09:30:00+0100", "2025-10-26T09:30:00+0100"},
        Case{"New York weekly across the spring change keeps 09:30", kNewYork, "2025-03-02 09:30:00",
             scheduled("t", {"weekly", "09:30", 7}, "2025-03-02T09:30:00-0500"), false, Kind::run,
             "2025-03-09T09:30:00-0400", "2025-03-09T09:30:00-0400"},
        Case{"New York daily into the spring gap moves on by the gap", kNewYork, "2025-03-08 02:30:00",
             scheduled("t", {"daily", "02:30"}, "2025-03-08T02:30:00-0500"), false, Kind::run,
             "2025-03-09T03:30:00-0400", "2025-03-09T03:30:00-0400"},
        Case{"New York monthly onto the repeated hour takes its first", kNewYork, "2025-10-02 01:30:00",
             scheduled("t", {"monthly", "01:30", 2}, "2025-10-02T01:30:00-0400"), false, Kind::run,
             "2025-11-02T01:30:00-0400", "2025-11-02T01:30:00-0400"},
        Case{"New York monthly on the 31st lands on November's last day", kNewYork, "2025-10-31 09:30:00",
             scheduled("t", {"monthly", "09:30", 31}, "2025-10-31T09:30:00-0400"), false, Kind::run,
             "2025-11-30T09:30:00-0500", "2025-11-30T09:30:00-0500"}));

// Missed occurrences: skipped by default; made up once, a few seconds apart, with catch_up.
TEST(Scheduler, MissedOccurrencesAreMadeUpOnceEachAndSpacedOut) {
  const TimeZone zone = zone_named(kSh);
  Schedule catching{"daily", "09:30"};
  catching.catch_up = true;
  // Task a has missed two daily occurrences and b one, both with catch_up on; c missed one without
  // it.
  const std::vector<Task> tasks{scheduled("a", catching, "2025-03-10T09:30:00+0800"),
                                scheduled("b", catching, "2025-03-11T09:30:00+0800"),
                                scheduled("c", {"daily", "09:30"}, "2025-03-11T09:30:00+0800")};
  auto none = [](const std::string&) { return false; };
  const sys_seconds now = at(kSh, "2025-03-12 12:00:00");

  // Task a is made up once despite two missed occurrences and gets the next day's 09:30. Task c is
  // only moved on, marked missed. Task b gets no decision, since catch-ups are spaced, and the
  // plan wakes at the spacing after now for it.
  SchedulePlan first = plan_scheduler_pass(tasks, {now, zone, none, std::nullopt});
  ASSERT_EQ(first.decisions.size(), 2u);
  EXPECT_EQ(first.decisions[0].id, "a");
  EXPECT_EQ(first.decisions[0].kind, Kind::catch_up);
  EXPECT_EQ(next_run_text(*first.decisions[0].next, zone), "2025-03-13T09:30:00+0800");
  EXPECT_EQ(first.decisions[1].id, "c");
  EXPECT_EQ(first.decisions[1].kind, Kind::reschedule);
  EXPECT_EQ(first.decisions[1].why, Why::missed);
  EXPECT_EQ(*first.wake_at, now + kCatchUpSpacing);  // b's turn

  // Two seconds after a's catch-up b still waits; at five it runs.
  EXPECT_TRUE(plan_scheduler_pass({tasks[1]}, {now + seconds{2}, zone, none, now}).decisions.empty());
  SchedulePlan later = plan_scheduler_pass({tasks[1]}, {now + kCatchUpSpacing, zone, none, now});
  ASSERT_EQ(later.decisions.size(), 1u);
  EXPECT_EQ(later.decisions[0].kind, Kind::catch_up);
}

TEST(Scheduler, TimeTextsOfTheThreeForms) {
  const TimeZone zone = zone_named(kBerlin);
  // 02:30 happens twice in Berlin on the night the clocks go back; a wall text without an offset
  // takes the first, at +0200.
  const sys_seconds instant = at(kBerlin, "2025-10-26 02:30:00");  // the first of the two
  EXPECT_EQ(parse_time_text("2025-10-26T02:30:00+0200", zone), instant);
  // 00:30 UTC plus two hours is 02:30 at +0200; the milliseconds are dropped.
  EXPECT_EQ(parse_time_text("2025-10-26T00:30:00.123Z", zone), instant);
  EXPECT_EQ(parse_time_text("2025-10-26T02:30:00+02:00", zone), instant);
  EXPECT_EQ(parse_time_text("2025-10-26 02:30:00", zone), instant);
  EXPECT_EQ(parse_time_text("2025-10-26T02:30:00", zone), instant);
  // Refused: empty text, a date alone, month 13, February 29 in a non-leap year, a one-digit
  // offset, text after Z, Z after the space form, and a leading space.
  for (const char* bad : {"", "2025-10-26", "2025-13-01T00:00:00Z", "2025-02-29 10:00:00",
                          "2025-10-26T02:30:00+2", "2025-10-26T02:30:00Zx", "2025-10-26 02:30:00Z", " 2025-10-26 02:30:00"})
    EXPECT_EQ(parse_time_text(bad, zone), std::nullopt) << bad;
}

// A store in a temporary data directory whose clock the test sets.
struct ScheduledStore {
  TempDir dir;
  fs::path file = dir.path() / "commands.json";
  fs::path logs = dir.path() / "logs";
  // Shared, so each clock made by clock() reads the value set_now writes, even after restart().
  std::shared_ptr<std::atomic<std::int64_t>> now_seconds = std::make_shared<std::atomic<std::int64_t>>(0);
  TimeZone zone = zone_named(kSh);
  std::shared_ptr<RunningTasks> running = RunningTasks::create();
  // Built with clock(), which reads now_seconds and zone; both are declared above, and moving
  // either below this line would use them before they are built.
  std::shared_ptr<RunHistory> history = std::make_shared<RunHistory>(logs, clock());
  // Kept outside the store, so restart() does not clear it and retries and catch-ups carry over as
  // they would within one app run.
  SchedulerMemory memory;
  // Optional, so restart() can build a new store in place from the file.
  std::optional<Guarded<TaskManager>> store;

  explicit ScheduledStore(std::vector<Task> tasks) {
    fs::create_directories(logs);
    // Writes the file first; restart() then loads it as a start of the app would.
    EXPECT_TRUE(save_tasks(file, tasks));
    restart();
  }
  Clock clock() const {
    return Clock{[n = now_seconds] { return SysTime{seconds{n->load()}}; }, zone};
  }
  // Converts a Shanghai wall time to epoch seconds; every clock made by clock() reads it from then
  // on.
  void set_now(const char* wall) { *now_seconds = at(kSh, wall).time_since_epoch().count(); }
  // Loads the file anew, as a new start of the app does.
  void restart() { store.emplace(file, logs, load_task_file(file).value(), clock()); }
  SchedulerPassReport pass() {
    auto report = run_scheduler_pass(*store, {running, history}, memory);
    // Waits for the pass's runs, so logs, stamps and history are final before the test checks
    // them.
    finish_logged_runs();
    return report;
  }
  // Reads the saved file and not the store in memory, so each check is of what was written to
  // disk.
  Task stored(const std::string& id) {
    const LoadedTasks loaded = load_task_file(file).value();
    for (const Task& t : loaded.tasks)
      if (t.id == id) return t;
    ADD_FAILURE() << "no task " << id;
    return {};
  }
  std::string log(const std::string& id) { return read_file(logs / (id + ".log")); }
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one past each match, so overlapping matches count: "aa" in "aaa" gives 2.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SchedulerPass, AnOccurrenceRunsOnceAcrossARepeatedCheckAndARestart) {
  ScheduledStore s({scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800")});
  s.set_now("2025-03-12 09:30:00");
  SchedulerPassReport report = s.pass();
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_FALSE(report.entries[0].failed) << report.entries[0].result;
  EXPECT_EQ(s.stored("t").next_run_time, "2025-03-13T09:30:00+0800");
  // The next run is saved with its offset, but the last run as a wall time without one.
  EXPECT_EQ(s.stored("t").last_run_time, "2025-03-12 09:30:00");

  // 30 s later the stored next run is already the following day, so nothing is due.
  s.set_now("2025-03-12 09:30:30");
  EXPECT_TRUE(s.pass().entries.empty());
  // Reloaded from the file, the task still has nothing due at 09:30:59, within the 60 s lateness
  // window, so the run was saved and is not repeated after a restart.
  s.restart();
  s.set_now("2025-03-12 09:30:59");
  EXPECT_TRUE(s.pass().entries.empty());
  // The log holds the completion marker exactly once.
  EXPECT_EQ(count_of(s.log("t"), "命令执行完成"), 1u);
}

TEST(SchedulerPass, ACountedTaskEndsSwitchedOffAfterItsLastRun) {
  Task t = counted(scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"), 1);
  ScheduledStore s({t});
  s.set_now("2025-03-12 09:30:05");
  // The one remaining count is used, so the task is saved switched off with 0 left, and the next
  // day's pass has nothing for it.
  s.pass();
  const Task stored = s.stored("t");
  EXPECT_EQ(stored.status, kStatusDisabled);
  EXPECT_EQ(stored.schedule.remaining_count, 0u);
  s.set_now("2025-03-13 09:30:00");
  EXPECT_TRUE(s.pass().entries.empty());
  EXPECT_EQ(count_of(s.log("t"), "命令执行完成"), 1u);
}

TEST(SchedulerPass, AnOccurrenceThatComesDuringARunIsSkippedWithALogLine) {
  ScheduledStore s({scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800")});
  s.set_now("2025-03-12 09:30:00");
  {
    // Marks t as running until the block ends, so the pass meets the occurrence while a run is
    // under way.
    auto run = s.running->begin("t");
    s.pass();
  }
  EXPECT_EQ(s.stored("t").next_run_time, "2025-03-13T09:30:00+0800");
  // The whole log is this one skip line: no run started and no run output.
  EXPECT_EQ(s.log("t"), "[2025-03-12 09:30:00] 上一次运行尚未结束，跳过本次定时执行（2025-03-12T09:30:00+0800）\n");
}

TEST(SchedulerPass, AStartThatFailsStillMovesTheNextRunOn) {
  ScheduledStore s({scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800")});
  // A folder where the log file goes, so opening the log fails and the start fails.
  fs::create_directories(s.logs / "t.log");  // the log can't be opened
  s.set_now("2025-03-12 09:30:00");
  SchedulerPassReport report = s.pass();
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_TRUE(report.entries[0].failed);
  const Task stored = s.stored("t");
  EXPECT_EQ(stored.next_run_time, "2025-03-13T09:30:00+0800");
  // The last run stays empty since nothing ran, yet the next run moved on, so a failing start
  // cannot repeat at every pass.
  EXPECT_EQ(stored.last_run_time, "");
}

// Retries on the scheduler's clock: a scheduled run that fails is run again `delay_sec` after
// each failed attempt, at most `count` times, and no more after the first success. Each
// attempt is a run of its own on record; the occurrence keeps its stamps and its one count.
struct RetryCase {
  const char* what;
  std::uint32_t count;
  std::uint32_t succeeds_on;  // the run (1 = the scheduled one) that exits 0
  std::size_t runs;           // how many runs there are in all
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.what; }

class Retrying : public testing::TestWithParam<RetryCase> {};

TEST_P(Retrying, RunsAgainAfterTheDelayUntilOneSucceeds) {
  const RetryCase& c = GetParam();
  TempDir scratch;
  const fs::path tries = scratch.path() / "tries";
  // Two counts left; after the occurrence and all its attempts exactly one remains.
  Task t = counted(scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"), 2);
  t.retries = Retries{c.count, 30};
  // Counts its runs in a file and fails until the one that should succeed.
  t.command = "n=$(cat '" + tries.string() + "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + tries.string() +
              "'; [ $n -ge " + std::to_string(c.succeeds_on) + " ]";
  ScheduledStore s({t});
  // Nothing else here reports ended runs to the scheduler memory, so this hook is what queues each
  // retry, at the current test clock.
  s.history->on_change([&s](const std::string& id, const RunRecord& run) {
    s.memory.retries.ended(id, run, s.clock().now());
  });

  s.set_now("2025-03-12 09:30:00");
  // The scheduled run; it ends within pass(), so its retry, if any, is already queued.
  SchedulerPassReport report = s.pass();
  // The wait is for the first attempt, when there is one to come, not for tomorrow's run.
  for (int attempt = 1; attempt < static_cast<int>(c.runs); ++attempt) {
    SCOPED_TRACE(attempt);
    report = s.pass();
    ASSERT_TRUE(report.wake_at);
    const sys_seconds due = *report.wake_at;
    *s.now_seconds = (due - seconds{1}).time_since_epoch().count();
    EXPECT_TRUE(s.pass().entries.empty()) << "not before its time";
    *s.now_seconds = due.time_since_epoch().count();
    report = s.pass();
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].decision.kind, Kind::retry);
    EXPECT_FALSE(report.entries[0].failed) << report.entries[0].result;
  }
  // Nothing further is due; the next wake is tomorrow's run.
  report = s.pass();
  // With no retry left, the wake falls back to the next day's 09:30.
  EXPECT_EQ(report.wake_at, at(kSh, "2025-03-13 09:30:00"));

  std::vector<RunRecord> runs = s.history->runs("t", 100).value();
  ASSERT_EQ(runs.size(), c.runs);
  // Reversed so that index 0 is the first, scheduled run and each later index a retry in order.
  std::reverse(runs.begin(), runs.end());
  EXPECT_EQ(runs[0].trigger, "schedule");
  for (std::size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].trigger, "retry");
    // Each attempt started 30 s after the end before it (both on the test's clock).
    EXPECT_EQ(parse_time_text(runs[i].start, s.zone).value() - parse_time_text(runs[i - 1].end.value(), s.zone).value(),
              seconds{30});
  }
  // For "every attempt fails" 99 > 3, so the last run is "failed"; for the two success cases the
  // run that reaches succeeds_on is the last and "ok".
  EXPECT_EQ(runs.back().result(), c.succeeds_on <= c.runs ? "ok" : "failed");
  const Task stored = s.stored("t");
  EXPECT_EQ(stored.schedule.remaining_count, 1u) << "one count for the occurrence, whatever its attempts";
  EXPECT_EQ(stored.next_run_time, "2025-03-13T09:30:00+0800");
  // The hook captures s by reference, so it is removed before s is destroyed.
  s.history->on_change(nullptr);
}

// With a count of 0 there is one run. With 2 and no success there are 3. With 3 and success on run
// 3, it stops there at 3. A successful scheduled run gets no retries.
INSTANTIATE_TEST_SUITE_P(Cases, Retrying,
                         testing::Values(RetryCase{"no retries", 0, 99, 1}, RetryCase{"every attempt fails", 2, 99, 3},
                                         RetryCase{"the second attempt succeeds", 3, 3, 3},
                                         RetryCase{"the scheduled run succeeds", 3, 1, 1}));

// A retry still waiting when the task's next occurrence comes is dropped for it.
TEST(SchedulerPass, AnOccurrenceDropsTheRetryItFinds) {
  // An interval of 10 minutes, so the next occurrence is 09:40.
  Task t = scheduled("t", {"interval", "", 0, {}, 0, 10}, "2025-03-12T09:30:00+0800");
  t.command = "exit 3";
  // The first failure at 09:30 queues its retry 900 s later, at 09:45, after the 09:40 occurrence.
  t.retries = Retries{5, 900};  // later than the next occurrence
  ScheduledStore s({t});
  s.history->on_change([&s](const std::string& id, const RunRecord& run) {
    s.memory.retries.ended(id, run, s.clock().now());
  });
  s.set_now("2025-03-12 09:30:00");
  s.pass();
  s.set_now("2025-03-12 09:40:00");
  SchedulerPassReport report = s.pass();
  ASSERT_EQ(report.entries.size(), 1u);
  // The occurrence runs as usual and the waiting 09:45 retry is dropped.
  EXPECT_EQ(report.entries[0].decision.kind, Kind::run);
  // The retry of the first run would have come at 09:45; the second run's is at 09:55.
  s.pass();
  // The wake is the 09:50 occurrence, since the second run's retry, at 09:55, is later.
  EXPECT_EQ(s.pass().wake_at, at(kSh, "2025-03-12 09:50:00"));
  s.set_now("2025-03-12 09:45:00");
  // At 09:45 nothing runs: the dropped retry stays dropped.
  EXPECT_TRUE(s.pass().entries.empty());
  std::vector<RunRecord> runs = s.history->runs("t", 100).value();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].trigger, "schedule");
  // Both runs on record are occurrences; no retry ever ran.
  EXPECT_EQ(runs[1].trigger, "schedule");
  s.history->on_change(nullptr);
}

// A retry waiting for a task that is then deleted, or edited to have none, is dropped.
TEST(SchedulerPass, ARetryGoesWithItsTasksRetries) {
  for (bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "edited");
    Task t = scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800");
    t.command = "exit 3";
    t.retries = Retries{2, 60};
    ScheduledStore s({t});
    s.history->on_change([&s](const std::string& id, const RunRecord& run) {
      s.memory.retries.ended(id, run, s.clock().now());
    });
    s.set_now("2025-03-12 09:30:00");
    s.pass();
    // Retries{2, 60} after the 09:30 failure gives a wake at 09:31.
    EXPECT_EQ(s.pass().wake_at, at(kSh, "2025-03-12 09:31:00"));
    {
      // The lock ends with this block, before the next pass uses the store.
      auto store = s.store->lock();
      if (deleted) {
        ASSERT_TRUE(store->delete_task("t"));
      } else {
        Task changed = *store->find_task("t");
        changed.retries.reset();
        ASSERT_TRUE(store->update_task("t", changed));
      }
    }
    s.set_now("2025-03-12 09:31:00");
    SchedulerPassReport report = s.pass();
    EXPECT_TRUE(report.entries.empty());
    // The retry's 09:31 is gone from the plan as well, not just skipped when it comes.
    EXPECT_NE(report.wake_at, at(kSh, "2025-03-12 09:31:00"));
    if (!deleted) {
      // Only the first run is on record for the edited task; the retry never ran.
      EXPECT_EQ(s.history->runs("t", 10).value().size(), 1u);
    }
    s.history->on_change(nullptr);
  }
}

// The service on the real clock: a task due shortly runs at its time, not before, once, and
// every pass and change is published.
class RecordedEvents final : public AppEvents {
 public:
  // Records each event under the mutex and wakes any waiter, since the service publishes from its
  // own thread.
  void publish(const std::string& name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, payload);
    changed_.notify_all();
  }
  void open_task_log(const std::string&, const std::string&) override {}
  template <class Pred>
  bool wait_for(Pred pred) {
    std::unique_lock lock(mutex_);
    // Waits at most 15 s for the predicate over everything recorded so far; false on timeout,
    // which the calling ASSERT turns into a failure.
    return changed_.wait_for(lock, std::chrono::seconds{15}, [&] { return pred(events_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

// True once any "scheduler" event lists an entry with this id and action "run".
bool ran(const std::vector<std::pair<std::string, Json>>& events, const std::string& id) {
  for (const auto& [name, payload] : events)
    if (name == "scheduler")
      for (const Json& entry : payload["entries"])
        if (entry["id"] == id && entry["action"] == "run") return true;
  return false;
}

TEST(SchedulerService, RunsATaskAtItsTimeAndPublishesThePass) {
  TempDir dir;
  fs::create_directories(dir.path() / "logs");
  const Clock clock{[] { return std::chrono::system_clock::now(); }, zone_named(kSh)};
  // Two seconds ahead in whole seconds, so the service must wait before running the task.
  const auto due = floor<seconds>(clock.now()) + seconds{2};
  auto state = std::make_shared<State>();
  state->task_manager = std::make_shared<Guarded<TaskManager>>(
      dir.path() / "commands.json", dir.path() / "logs",
      LoadedTasks{{scheduled("t", {"interval", "", 0, {}, 0, 10}, next_run_text(due, clock.zone))}}, clock);
  RecordedEvents events;
  {
    // No resume watch; the service runs on its own timing, and leaving the block destroys it.
    SchedulerService service(state, events, nullptr);
    ASSERT_TRUE(events.wait_for([](const auto& e) { return ran(e, "t"); }));
    // The run was not published before its time.
    EXPECT_GE(clock.now(), SysTime{due});
    EXPECT_TRUE(events.wait_for([](const auto& e) {
      return std::any_of(e.begin(), e.end(), [](const auto& event) { return event.first == "tasks-changed"; });
    }));
  }
  finish_logged_runs();
  const Task* task = state->task_manager->lock()->find_task("t");
  // The next run moved on by the 10-minute interval from the due time.
  EXPECT_EQ(task->next_run_time, next_run_text(due + std::chrono::minutes{10}, clock.zone));
}

// A stand-in for the system's watch: the test says when the computer resumed.
struct FakeWakeSource {
  std::function<void(platform::Wake)> woken;
  // Hands the service a watcher that only keeps its callback, so the test decides when a resume is
  // reported.
  SchedulerService::WatchWakeEvents watch() {
    return [this](std::function<void(platform::Wake)> callback) {
      woken = std::move(callback);
      return std::make_unique<platform::WakeEvents>();
    };
  }
};

// The service sleeps up to a minute between passes on the steady clock, which stands still
// while the computer sleeps; a resume must bring the due check forward at once.
TEST(SchedulerService, AResumeChecksAtOnce) {
  TempDir dir;
  fs::create_directories(dir.path() / "logs");
  auto now = std::make_shared<std::atomic<std::int64_t>>(at(kSh, "2025-03-12 09:00:00").time_since_epoch().count());
  const Clock clock{[now] { return SysTime{seconds{now->load()}}; }, zone_named(kSh)};
  auto state = std::make_shared<State>();
  state->task_manager = std::make_shared<Guarded<TaskManager>>(
      dir.path() / "commands.json", dir.path() / "logs",
      LoadedTasks{{scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800")}}, clock);
  RecordedEvents events;
  FakeWakeSource resume;
  {
    SchedulerService service(state, events, resume.watch());
    // Any event means the first pass happened, and at 09:00 nothing is due.
    ASSERT_TRUE(events.wait_for([](const auto& e) { return !e.empty(); }));  // the first pass: nothing due
    // The computer slept past the task's time and wakes 30 s after it.
    *now = at(kSh, "2025-03-12 09:30:30").time_since_epoch().count();
    // The service must have registered its callback by the first pass.
    ASSERT_TRUE(resume.woken);
    const auto woken_at = std::chrono::steady_clock::now();
    resume.woken(platform::Wake::resumed);
    ASSERT_TRUE(events.wait_for([](const auto& e) { return ran(e, "t"); }));
    // Well under kLongestWait, so it was the resume that started the pass and not the service's
    // own timer.
    EXPECT_LT(std::chrono::steady_clock::now() - woken_at, kLongestWait);
  }
  finish_logged_runs();
  // The run moved the next run to the following day's 09:30.
  EXPECT_EQ(state->task_manager->lock()->find_task("t")->next_run_time, "2025-03-13T09:30:00+0800");
}

// The service hears of a failed scheduled run's end and runs its retry when the clock says so.
TEST(SchedulerService, RunsARetryWhenItsTimeComes) {
  TempDir dir;
  fs::create_directories(dir.path() / "logs");
  auto now = std::make_shared<std::atomic<std::int64_t>>(at(kSh, "2025-03-12 09:30:00").time_since_epoch().count());
  const Clock clock{[now] { return SysTime{seconds{now->load()}}; }, zone_named(kSh)};
  Task t = scheduled("t", {"daily", "09:30"}, "2025-03-12T09:30:00+0800");
  t.command = "exit 1";
  // One retry, 30 s after the failure.
  t.retries = Retries{1, 30};
  auto state = std::make_shared<State>();
  state->task_manager = std::make_shared<Guarded<TaskManager>>(dir.path() / "commands.json", dir.path() / "logs",
                                                               LoadedTasks{{t}}, clock);
  // Set on the state so the service records runs on the test's clock, and the test can read them
  // below.
  state->run_history = std::make_shared<RunHistory>(dir.path() / "logs", clock);
  RecordedEvents events;
  auto retried = [](const auto& e) {
    return std::any_of(e.begin(), e.end(), [](const auto& event) {
      if (event.first != "scheduler") return false;
      for (const Json& entry : event.second["entries"])
        if (entry["action"] == "retry") return true;
      return false;
    });
  };
  // With the clock held at 09:30:00 the failed run ends then, so its retry is due 30 s later and
  // the pass publishes that as its wakeAt.
  auto waits_for_retry = [](const auto& e) {
    return std::any_of(e.begin(), e.end(), [](const auto& event) {
      return event.first == "scheduler" && event.second["wakeAt"] == "2025-03-12T09:30:30+0800";
    });
  };
  {
    SchedulerService service(state, events, nullptr);
    ASSERT_TRUE(events.wait_for([](const auto& e) { return ran(e, "t"); }));
    ASSERT_TRUE(events.wait_for(waits_for_retry));
    *now = at(kSh, "2025-03-12 09:30:30").time_since_epoch().count();
    // Starts a pass at once instead of waiting out the service's sleep.
    service.wake();
    ASSERT_TRUE(events.wait_for(retried));
  }
  finish_logged_runs();
  const auto runs = state->run_history->runs("t", 10).value();
  ASSERT_EQ(runs.size(), 2u);
  // The newest run comes first, so the retry is at index 0; its start is a wall time without an
  // offset.
  EXPECT_EQ(runs[0].trigger, "retry");
  EXPECT_EQ(runs[0].start, "2025-03-12 09:30:30");
}

}  // namespace
}  // namespace lomira
