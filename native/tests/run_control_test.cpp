// Ending a background run before its script does, with real processes: at the task's time
// limit, or stopped by hand without a stop script. The script's whole process group goes,
// what it forked included; what ignores SIGTERM gets SIGKILL after the grace.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "exec/logged_runs.h"
#include "exec/task_runner.h"
#include "exec_test_support.h"

namespace lomira::test {
namespace {

using namespace std::chrono_literals;

// A store in a temporary folder, with the runs followed and a short grace before SIGKILL.
struct Runner {
  TempDir dir;
  fs::path logs = dir.path() / "logs";
  Clock clock = Clock::fixed(local_instant("Europe/Berlin", "2025-03-01 09:30:05"), "Europe/Berlin");
  Guarded<TaskManager> store{dir.path() / "commands.json", logs, LoadedTasks{}, clock};
  RunTracking runs{RunningTasks::create(), std::make_shared<RunHistory>(logs, clock), 500ms};

  Runner() { fs::create_directories(logs); }
  ~Runner() { finish_logged_runs(); }
  void add(Task task) { ASSERT_TRUE(store.lock()->add_task(std::move(task))); }
  Task task(const std::string& id) { return *store.lock()->find_task(id); }
  std::string log(const std::string& id) { return read_file(logs / (id + ".log")); }
};

// Whether a process is still there (a zombie nobody reaps counts as gone).
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= text.size()) return false;
  const char state = text[name_end + 2];
  return state != 'Z' && state != 'X';
}

struct EndCase {
  const char* what;
  const char* script_start;  // runs before the forked child and the script's own wait
  std::optional<std::uint32_t> timeout_sec;
  bool stop_by_hand;
  const char* result;
  int signal;         // what ended the script's shell
  bool forced;        // SIGKILL was needed
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class EndingARun : public testing::TestWithParam<EndCase> {};

TEST_P(EndingARun, EndsItsWholeProcessGroupAndSaysSo) {
  const EndCase& c = GetParam();
  Runner r;
  const fs::path child = r.dir.path() / "child";
  Task t = make_task("t", "n");
  // A child in the background that holds the run's output, then the script's own wait.
  t.command = std::string(c.script_start) + "sleep 300 & echo $! > '" + child.string() + ".tmp'; mv '" +
              child.string() + ".tmp' '" + child.string() + "'; while :; do sleep 1; done";
  t.timeout_sec = c.timeout_sec;
  r.add(t);
  ASSERT_TRUE(execute_task(r.store, r.runs, "t"));
  ASSERT_TRUE(wait_until([&] { return fs::exists(child); }));
  const pid_t child_pid = std::stoi(read_file(child));
  EXPECT_TRUE(process_alive(child_pid));
  if (c.stop_by_hand) {
    auto stopped = terminate_task(r.store, r.runs, "t");
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(*stopped, "已终止任务的后台运行");
    EXPECT_FALSE(r.task("t").is_running);
  }
  finish_logged_runs();

  EXPECT_TRUE(wait_until([&] { return !process_alive(child_pid); })) << "the forked child is left";
  const RunRecord run = r.runs.history->last("t").value();
  EXPECT_EQ(run.result(), c.result);
  EXPECT_EQ(run.signal, c.signal);
  // As read back from the file.
  EXPECT_EQ(r.runs.history->runs("t", 1).value().at(0).result(), c.result);

  const std::string log = without_times(r.log("t"));
  const std::string ended = c.stop_by_hand ? "[T] 已终止本次运行\n"
                                           : "[T] 运行超过时间限制（" + std::to_string(*c.timeout_sec) + " 秒），已结束\n";
  const std::string forced = "[T] 进程未响应终止信号，已强制结束\n";
  const std::string completion = "[T] 命令执行完成 (返回码: -1)\n";
  ASSERT_NE(log.find(ended), std::string::npos) << log;
  EXPECT_LT(log.find(ended), log.find(completion)) << log;
  if (c.forced) EXPECT_LT(log.find(forced), log.find(completion)) << log;
  else EXPECT_EQ(log.find(forced), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(completion + std::string(40, '-') + "\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndingARun,
    testing::Values(EndCase{"time limit", "", 1, false, "timed_out", SIGTERM, false},
                    EndCase{"time limit, SIGTERM trapped", "trap 'echo got TERM' TERM; ", 1, false, "timed_out", SIGKILL, true},
                    EndCase{"stopped by hand", "", std::nullopt, true, "stopped", SIGTERM, false},
                    EndCase{"stopped by hand, SIGTERM ignored", "trap '' TERM; ", std::nullopt, true, "stopped", SIGKILL,
                            true}));

// A run that ends within its time limit is left alone and recorded as it went.
TEST(EndingARun, ARunWithinItsLimitIsNotTouched) {
  Runner r;
  Task t = make_task("t", "n");
  t.command = "exit 4";
  t.timeout_sec = 30;
  r.add(t);
  ASSERT_TRUE(execute_task(r.store, r.runs, "t"));
  finish_logged_runs();
  const RunRecord run = r.runs.history->last("t").value();
  EXPECT_EQ(run.result(), "failed");
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(r.log("t").find("时间限制"), std::string::npos);
}

// Without a stop script, "终止" needs a run under way; otherwise it fails as it always did and
// changes nothing.
TEST(EndingARun, NoStopScriptAndNoRunFails) {
  Runner r;
  Task t = make_task("t", "n");
  t.command = "exit 0";
  t.is_running = true;
  r.add(t);
  const Task before = r.task("t");
  auto refused = terminate_task(r.store, r.runs, "t");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Task with id t has no terminate command");
  EXPECT_EQ(r.task("t"), before);
  ASSERT_TRUE(execute_task(r.store, r.runs, "t"));
  finish_logged_runs();
  refused = terminate_task(r.store, r.runs, "t");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Task with id t has no terminate command");
}

}  // namespace
}  // namespace lomira::test
