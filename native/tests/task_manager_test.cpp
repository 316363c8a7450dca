/*
 * Tests TaskManager and its task file commands.json, in process through a Store with a fixed clock
 * and through the command-line binary in a fresh home folder. Loading reads the file strictly:
 * anything that is not a valid task array loads as no tasks, and the file is left alone until the
 * first save. That save first copies the file to a name that carries the local time. Each change
 * is applied in memory and then saved as the whole list; a failed save keeps the old file but not
 * the old list. record_start saves a run or stop before its start callback and takes it back if
 * the start fails. NoNewFiles and NoFileGrowth force the failures, and set_old_mtime dates a file
 * back so an unwanted write would show.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <regex>

#include "common/strict_json.h"
#include "task/task_manager.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace lomira::test;

const char* kZone = "Asia/Shanghai";

// Wraps a task as the {"task": ...} argument the CLI commands take, on one line.
std::string task_arg(const Task& t) { return dump_json(Json{{"task", to_json(t)}}, -1).value(); }

// A store in a temporary data directory with the clock fixed at 2025-03-12 10:15:42 Shanghai time.
struct Store {
  TempDir dir;
  fs::path file = dir.path() / "commands.json";
  fs::path logs = dir.path() / "logs";
  // 10:15:42 at UTC+8 is 02:15:42 UTC, which is 1741745742 seconds after the epoch; new ids carry
  // that number.
  Clock clock = Clock::fixed(local_instant(kZone, "2025-03-12 10:15:42"), kZone);

  Store() { fs::create_directories(logs); }
  // Each call loads the file again, so a test can rewrite the file and then open a fresh manager.
  TaskManager open() { return TaskManager(file, logs, load_task_file(file).value(), clock); }
};

// No file can be opened while this is alive (the descriptor limit is set to the lowest free
// descriptor); works for root too.
class NoNewFiles {
 public:
  NoNewFiles() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    // open returns the lowest unused descriptor. Closing it and using its number as the soft limit
    // leaves no number an open could take, so every open fails with EMFILE.
    const int lowest_free = ::open("/dev/null", O_RDONLY);
    ::close(lowest_free);
    rlimit none = old_;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &none);
  }
  // Restores the saved limit so that later code can open files again.
  ~NoNewFiles() { ::setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

void set_old_mtime(const fs::path& path) {
  // An hour back, so a rewrite during the test changes the time even where file times are coarse.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(TaskStore, FirstStartHasNoFileUntilTheFirstAddAndDeletingTheLastWritesEmptyArray) {
  TempDir home;
  const auto file = data_dir(home.path()) / "commands.json";
  EXPECT_EQ(run_cli(home.path(), {"get_tasks"}).last_out_line(), "[]");
  // Listing tasks when no file exists writes nothing.
  EXPECT_FALSE(fs::exists(file));

  auto added = run_cli(home.path(), {"add_task", task_arg(make_task("", "a"))});
  ASSERT_EQ(added.status, 0) << added.err;
  auto stored = parse_json_strict(added.last_out_line()).value();
  // The generated id is task_ followed by ten digits, the seconds of the clock at the add.
  EXPECT_TRUE(std::regex_match(stored["id"].get<std::string>(), std::regex("task_[0-9]{10}")));
  EXPECT_EQ(tasks_from_text(read_file(file)).value(), std::vector<Task>{task_from_json(stored).value()});

  auto id = stored["id"].get<std::string>();
  write_file(data_dir(home.path()) / "logs" / (id + ".log"), "line\n");
  // The delete also removes the task's log, and deleting the last task leaves [] on disk instead
  // of removing the file.
  auto deleted = run_cli(home.path(), {"delete_task", R"({"id":")" + id + "\"}"});
  EXPECT_EQ(deleted.last_out_line(), "null");
  EXPECT_EQ(read_file(file), "[]");
  EXPECT_FALSE(fs::exists(data_dir(home.path()) / "logs" / (id + ".log")));
}

TEST(TaskStore, FileThatIsNotATaskArrayLoadsEmpty) {
  // The cases are an object, an array of one task plus an entry lacking fields, an empty file and
  // an unclosed array. The single bad entry is enough to reject the whole array.
  for (const std::string& content : std::vector<std::string>{"{}", "[" + to_json(make_task("a", "a")).dump() + ",{\"id\":\"b\"}]", "", "[1"}) {
    Store s;
    write_file(s.file, content);
    auto loaded = load_task_file(s.file);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->tasks.empty()) << content;
    // Loading never rewrites the file, whatever it holds.
    EXPECT_EQ(read_file(s.file), content);
  }
}

TEST(TaskStore, UnparseableFileIsKeptAsideBeforeTheFirstSave) {
  TempDir home;
  const auto dir = data_dir(home.path());
  write_file(dir / "commands.json", "[{\"id\": broken");
  EXPECT_EQ(run_cli(home.path(), {"get_tasks"}).last_out_line(), "[]");
  EXPECT_EQ(read_file(dir / "commands.json"), "[{\"id\": broken");  // nothing saved, nothing moved

  auto added = run_cli(home.path(), {"add_task", task_arg(make_task("x", "a"))});
  ASSERT_EQ(added.status, 0) << added.err;
  std::smatch m;
  // The warning on stderr names the copy: commands.json.broken- followed by the date and time of
  // the save.
  ASSERT_TRUE(std::regex_search(added.err, m,
                                std::regex(R"(^\[警告\] .*(commands\.json\.broken-[0-9]{8}-[0-9]{6})\n$)")))
      << added.err;
  EXPECT_EQ(read_file(dir / m[1].str()), "[{\"id\": broken");
  EXPECT_EQ(tasks_from_text(read_file(dir / "commands.json"))->size(), 1u);

  // Only the first save after start sets the file aside.
  EXPECT_EQ(run_cli(home.path(), {"add_task", task_arg(make_task("y", "b"))}).err, "");
}

TEST(TaskStore, TextAfterANulByteIsNeverDropped) {
  Store s;
  const std::string a = "[" + to_json(make_task("a", "a")).dump() + "]";
  // Two arrays joined by a NUL: a reader that stopped at the NUL would take the first array as the
  // whole file.
  const std::string content = a + std::string(1, '\0') + "[" + to_json(make_task("b", "b")).dump() + "]";
  write_file(s.file, content);
  TaskManager store = s.open();
  // The NUL makes the whole file unreadable, so no task loads.
  EXPECT_TRUE(store.get_tasks().empty());
  ASSERT_TRUE(store.add_task(make_task("c", "c")));
  // The copy holds every byte, including the part after the NUL.
  EXPECT_EQ(read_file(s.dir.path() / "commands.json.broken-20250312-101542"), content);
}

TEST(TaskStore, SaveWritesOnlyAFileAndNotThroughASpecialOne) {
  Store s;
  ASSERT_EQ(::mkfifo(s.file.c_str(), 0644), 0);
  // Starts from an empty list with a FIFO at the file's path. The save refuses to open it, and the
  // FIFO is still a FIFO afterwards.
  TaskManager store(s.file, s.logs, LoadedTasks{}, s.clock);
  EXPECT_EQ(store.add_task(make_task("a", "a")).error(), "Failed to open commands.json: not a regular file");
  EXPECT_EQ(fs::status(s.file).type(), fs::file_type::fifo);
}

TEST(TaskStore, SetAsideCopyIsNamedByTheLocalTime) {
  Store s;
  write_file(s.file, "{}");
  TaskManager store = s.open();
  ASSERT_TRUE(store.add_task(make_task("a", "a")));
  // {} is valid JSON but not a task array, and it is still set aside. 20250312-101542 is the fixed
  // clock's local time.
  EXPECT_EQ(read_file(s.dir.path() / "commands.json.broken-20250312-101542"), "{}");
}

TEST(TaskStore, UnparseableFileIsNeverReplacedWithoutACopy) {
  Store s;
  write_file(s.file, "{}");
  // A directory already holds the copy's name, so the copy cannot be made; the save is given up
  // and the original file stays.
  fs::create_directories(s.dir.path() / "commands.json.broken-20250312-101542" / "taken");
  TaskManager store = s.open();
  auto added = store.add_task(make_task("a", "a"));
  EXPECT_TRUE(added.error().starts_with("Failed to open commands.json: could not keep a copy of the unreadable file: "))
      << added.error();
  EXPECT_EQ(read_file(s.file), "{}");
}

TEST(TaskStore, AddFillsIdLastRunTimeNextRunAndRemainingCount) {
  Store s;
  TaskManager store = s.open();
  Task given = make_task("", "a");
  given.next_run_time = "stale";
  auto first = store.add_task(given);
  ASSERT_TRUE(first) << first.error();
  // The id is task_ plus the clock's seconds, last_run_time is filled in as local time, and the
  // stale next_run_time is replaced.
  EXPECT_EQ(first->id, "task_1741745742");
  EXPECT_EQ(first->last_run_time, "2025-03-12 10:15:42");
  EXPECT_EQ(first->next_run_time, "2025-03-13T09:30:00+0800");

  // Same second: still distinct from every stored id.
  EXPECT_EQ(store.add_task(make_task("", "b"))->id, "task_1741745742_2");
  // Further ids in the same second count on: _2, then _3.
  EXPECT_EQ(store.add_task(make_task("", "c"))->id, "task_1741745742_3");

  Task stamped = make_task("given", "d");
  stamped.last_run_time = "2024-01-01T00:00:00.000Z";
  // A given last_run_time is kept as given, in whatever format it has.
  EXPECT_EQ(store.add_task(stamped)->last_run_time, "2024-01-01T00:00:00.000Z");
  EXPECT_EQ(tasks_from_text(read_file(s.file)).value(), store.get_tasks());
}

TEST(TaskStore, RemainingCountIsFilledFromCountOnlyWhenAbsentAndCountPositive) {
  struct Case {
    std::optional<std::uint32_t> count, remaining, expected;
  };
  // Each case is {count, remaining, expected}. remaining is copied from count 3 when absent, stays
  // absent for count 0 or no count, and a given 1 or 0 is kept.
  for (auto [count, remaining, expected] : {Case{3, {}, 3}, Case{0, {}, {}}, Case{{}, {}, {}}, Case{3, 1, 1}, Case{3, 0, 0}}) {
    Store s;
    TaskManager store = s.open();
    Task t = make_task("a", "a");
    t.schedule.count = count;
    t.schedule.remaining_count = remaining;
    EXPECT_EQ(store.add_task(t)->schedule.remaining_count, expected);
    // update_task applies the same rule as add_task, and get_tasks then holds the same value.
    EXPECT_EQ(store.update_task("a", t)->schedule.remaining_count, expected);
    EXPECT_EQ(store.get_tasks()[0].schedule.remaining_count, expected);
  }
}

TEST(TaskStore, UpdateReplacesInPlaceUnderTheIdArgument) {
  Store s;
  TaskManager store = s.open();
  for (auto id : {"a", "b", "c"}) ASSERT_TRUE(store.add_task(make_task(id, id)));
  // An interval task with 2; the expected 12:15:42 is two hours after the fixed 10:15:42.
  Task changed = make_task("other", "B2", {"interval", "", {}, {}, 2});
  changed.last_run_time = "";
  changed.status = "";
  changed.is_running = true;
  auto stored = store.update_task("b", changed);
  ASSERT_TRUE(stored) << stored.error();
  // The id argument wins over the id inside the task.
  EXPECT_EQ(stored->id, "b");
  EXPECT_EQ(stored->last_run_time, "");  // taken as given, empty too
  EXPECT_EQ(stored->next_run_time, "2025-03-12T12:15:42+0800");
  auto tasks = tasks_from_text(read_file(s.file)).value();
  ASSERT_EQ(tasks.size(), 3u);
  // b stays second and c third: the update replaces in place instead of appending.
  EXPECT_EQ(tasks[1], *stored);
  EXPECT_EQ(tasks[2].id, "c");
}

TEST(TaskStore, ToggleFlipsStatusAndRecalculatesBothWays) {
  Store s;
  {
    Task t = make_task("a", "a");
    t.next_run_time = "stale";
    // The two named statuses swap with each other, and an empty or unknown status becomes the
    // first of them.
    for (auto [status, expected] : {std::pair{"运行", "停止"}, {"停止", "运行"}, {"", "运行"}, {"paused", "运行"}}) {
      t.status = status;
      write_file(s.file, tasks_to_file_text({t}).value());
      TaskManager store = s.open();
      auto toggled = store.toggle_task_status("a");
      ASSERT_TRUE(toggled) << toggled.error();
      EXPECT_EQ(toggled->status, expected);
      // next_run_time is recalculated whichever way the status goes.
      EXPECT_EQ(toggled->next_run_time, "2025-03-13T09:30:00+0800");
      EXPECT_EQ(tasks_from_text(read_file(s.file)).value()[0], *toggled);
    }
  }
}

TEST(TaskStore, OperationsActOnTheFirstTaskWithTheId) {
  Store s;
  TaskManager store = s.open();
  ASSERT_TRUE(store.add_task(make_task("dup", "first")));
  ASSERT_TRUE(store.add_task(make_task("dup", "second")));
  ASSERT_TRUE(store.toggle_task_status("dup"));
  // Only the first of the duplicates is toggled.
  EXPECT_EQ(store.get_tasks()[0].status, kStatusDisabled);
  EXPECT_EQ(store.get_tasks()[1].status, kStatusEnabled);
  // Delete likewise removes only the first, leaving the task named second.
  ASSERT_TRUE(store.delete_task("dup"));
  ASSERT_EQ(store.get_tasks().size(), 1u);
  EXPECT_EQ(store.get_tasks()[0].name, "second");
}

TEST(TaskStore, UnknownIdIsReportedAndTheFileIsNotWritten) {
  TempDir home;
  const auto file = data_dir(home.path()) / "commands.json";
  ASSERT_EQ(run_cli(home.path(), {"add_task", task_arg(make_task("a", "a"))}).status, 0);
  set_old_mtime(file);
  const auto mtime = fs::last_write_time(file);
  // Id A differs from the stored a only in case, so ids match exactly. One args value serves all
  // three commands.
  const std::string args = R"({"id":"A","task":)" + to_json(make_task("a", "a")).dump() + "}";
  for (auto command : {"update_task", "toggle_task_status", "delete_task"}) {
    auto run = run_cli(home.path(), {command, args});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.last_err_line(), "Task with id A not found") << command;
  }
  // The unchanged time shows that none of the failed commands saved.
  EXPECT_EQ(fs::last_write_time(file), mtime);
}

TEST(TaskStore, DeleteWithoutLogFileSucceedsAndAnUndeletableLogIsReportedAfterTheSave) {
  Store s;
  TaskManager store = s.open();
  for (auto id : {"a", "b", "../b"}) ASSERT_TRUE(store.add_task(make_task(id, id)));
  // A file inside makes b.log a directory.
  write_file(s.logs / "b.log" / "inner", "");  // a directory where the log file would be
  write_file(s.dir.path() / "b.log", "outside\n");
  EXPECT_TRUE(store.delete_task("a"));
  // The log error comes after the save, so the file already lacks b; it ends as [].
  EXPECT_EQ(store.delete_task("b").error(), "Failed to delete log file: Is a directory");
  // ../b would name b.log in the data folder; the delete still succeeds and that file keeps its
  // text.
  EXPECT_TRUE(store.delete_task("../b"));  // names no file in the logs folder
  EXPECT_EQ(read_file(s.file), "[]");
  EXPECT_EQ(read_file(s.dir.path() / "b.log"), "outside\n");
}

TEST(TaskStore, FailedSaveKeepsThePreviousFileAndTheChangeInMemory) {
  Store s;
  TaskManager store = s.open();
  ASSERT_TRUE(store.add_task(make_task("a", "a")));
  write_file(s.logs / "a.log", "kept\n");
  const std::string before = read_file(s.file);

  std::string add_error, delete_error;
  {
    // While the guard lives, saves fail with File too large, as the errors show.
    NoFileGrowth guard;
    add_error = store.add_task(make_task("b", "b")).error();
    delete_error = store.delete_task("a").error();
  }
  EXPECT_EQ(add_error, "Failed to write to commands.json: File too large");
  EXPECT_EQ(delete_error, add_error);
  EXPECT_EQ(read_file(s.file), before);
  ASSERT_EQ(store.get_tasks().size(), 1u);  // "b" added, "a" removed, in memory only
  EXPECT_EQ(store.get_tasks()[0].id, "b");
  EXPECT_EQ(read_file(s.logs / "a.log"), "kept\n");  // log untouched when the save failed
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(s.dir.path())) ++entries;
  EXPECT_EQ(entries, 2);  // commands.json and logs: no temporary file left behind

  // This toggle's save writes the whole in-memory list, b included.
  ASSERT_TRUE(store.toggle_task_status("b"));  // the next save writes the whole list
  EXPECT_EQ(tasks_from_text(read_file(s.file)).value(), store.get_tasks());
}

// A start is in commands.json before it is tried, in the first task with the id; a start
// that fails leaves the task and the file as they were.
TEST(TaskStore, RecordStartSavesBeforeStartingAndTakesBackAFailedStart) {
  using Start = TaskManager::Start;
  struct Case {
    const char* name;
    Start kind;
    bool starts;
    bool scheduled = false;
  } cases[] = {
      {"scheduled run", Start::run, true, true},
      {"scheduled run that fails", Start::run, false, true},
      {"run by hand", Start::run, true},
      {"stop", Start::stop, true},
      {"stop that fails", Start::stop, false},
  };
  // The occurrence after the one a scheduled run runs, a week ahead here.
  const auto scheduled_next = std::chrono::floor<std::chrono::seconds>(local_instant(kZone, "2025-03-19 09:30:00"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    TaskManager store = s.open();
    Task first = make_task("t", "first");
    first.schedule.count = 3;
    first.schedule.remaining_count = 1;
    // A stop is tried on a task that is running.
    first.is_running = c.kind == Start::stop;
    // The old time shows that a run overwrites last_run_time and a stop leaves it.
    first.last_run_time = "2024-01-01 00:00:00";
    ASSERT_TRUE(store.add_task(first));
    ASSERT_TRUE(store.add_task(make_task("t", "second")));
    const std::vector<Task> before = store.get_tasks();

    Task expected = before[0];
    if (c.kind == Start::run) {
      expected.last_run_time = "2025-03-12 10:15:42";
      // A scheduled run takes the instant passed in as its next_run_time, while a run by hand gets
      // the next one after now.
      expected.next_run_time = c.scheduled ? "2025-03-19T09:30:00+0800" : "2025-03-13T09:30:00+0800";
      expected.is_running = true;
      if (c.scheduled) {
        // remaining_count 1 drops to 0 on this scheduled run; a run by hand leaves it at 1.
        expected.schedule.remaining_count = 0;
        expected.status = kStatusDisabled;  // its last counted run
      }
    } else {
      expected.is_running = false;
    }
    std::optional<std::vector<Task>> saved_at_start;
    auto answer = store.record_start(
        "t", c.kind,
        [&]() -> Result<std::string> {
          // The callback reads the file at start time, which shows that the save came before the
          // start.
          saved_at_start = tasks_from_text(read_file(s.file)).value();
          if (!c.starts) return fail("Failed to execute command: no");
          return std::string("started");
        },
        c.scheduled ? std::optional(scheduled_next) : std::nullopt);
    ASSERT_TRUE(saved_at_start);
    EXPECT_EQ(*saved_at_start, (std::vector<Task>{expected, before[1]}));
    if (c.starts) {
      EXPECT_EQ(answer.value(), "started");
      EXPECT_EQ(store.get_tasks(), *saved_at_start);
    } else {
      EXPECT_EQ(answer.error(), "Failed to execute command: no");
      // A failed start restores the tasks exactly as they were.
      EXPECT_EQ(store.get_tasks(), before);
    }
    // Either way the file ends equal to memory, so the take-back was saved too.
    EXPECT_EQ(tasks_from_text(read_file(s.file)).value(), store.get_tasks());
  }

  Store s;
  TaskManager store = s.open();
  bool started = false;
  auto answer = store.record_start("missing", Start::run, [&]() -> Result<std::string> {
    started = true;
    return std::string("started");
  });
  EXPECT_EQ(answer.error(), "Task with id missing not found");
  // An unknown id fails before the callback is ever called.
  EXPECT_FALSE(started);
}

// When the save that takes a failed start back fails too, the file keeps the start until
// the next save, which writes the task as it was.
TEST(TaskStore, AFailedStartWhoseTakeBackIsNotSavedIsWrittenByTheNextSave) {
  Store s;
  TaskManager store = s.open();
  Task task = make_task("t", "t");
  task.last_run_time = "2024-01-01 00:00:00";
  ASSERT_TRUE(store.add_task(task));
  const std::vector<Task> before = store.get_tasks();
  std::optional<NoFileGrowth> no_growth;
  auto answer = store.record_start("t", TaskManager::Start::run, [&]() -> Result<std::string> {
    // The guard is set inside the callback, after the start was saved, so only the take-back save
    // fails.
    no_growth.emplace();
    return fail("Failed to execute command: no");
  });
  no_growth.reset();
  EXPECT_EQ(answer.error(), "Failed to execute command: no");
  EXPECT_EQ(store.get_tasks(), before);
  // The file still holds the run's time stamp from the first save.
  EXPECT_EQ(tasks_from_text(read_file(s.file)).value()[0].last_run_time, "2025-03-12 10:15:42");
  ASSERT_TRUE(store.add_task(make_task("u", "u")));
  // The next save writes the restored task.
  EXPECT_EQ(tasks_from_text(read_file(s.file)).value()[0], before[0]);
}

TEST(TaskStore, SaveThatCannotOpenItsFileKeepsThePreviousFile) {
  Store s;
  TaskManager store = s.open();
  ASSERT_TRUE(store.add_task(make_task("a", "a")));
  const std::string before = read_file(s.file);
  std::string error;
  {
    // With no descriptor free, the save cannot even open its file.
    NoNewFiles guard;
    error = store.update_task("a", make_task("x", "renamed")).error();
  }
  EXPECT_EQ(error, "Failed to open commands.json: Too many open files");
  EXPECT_EQ(read_file(s.file), before);
  // The rename stays in memory although the save failed.
  EXPECT_EQ(store.get_tasks()[0].name, "renamed");
}

TEST(TaskStore, SaveKeepsPermissionsAndSymbolicLinks) {
  Store s;
  write_file(s.dir.path() / "real.json", "[]");
  fs::permissions(s.dir.path() / "real.json", fs::perms::owner_read | fs::perms::owner_write);
  // commands.json is a link to real.json, which only its owner may read and write.
  fs::create_symlink("real.json", s.file);
  TaskManager store = s.open();
  ASSERT_TRUE(store.add_task(make_task("a", "a")));
  // The save writes through the link to its target, and both the link and the target's mode
  // remain.
  EXPECT_TRUE(fs::is_symlink(s.file));
  EXPECT_EQ(tasks_from_text(read_file(s.dir.path() / "real.json"))->size(), 1u);
  EXPECT_EQ(fs::status(s.file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(TaskStore, SaveThatCannotCreateItsFileSaysSo) {
  Store s;
  write_file(s.dir.path() / "plain", "");
  // The parent is a plain file, so creating the file fails with the system's Not a directory text.
  auto saved = save_tasks(s.dir.path() / "plain" / "commands.json", {});
  EXPECT_EQ(saved.error(), "Failed to open commands.json: Not a directory");
}

}  // namespace
}  // namespace lomira
