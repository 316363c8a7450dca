// The resident core with the real programs: `lomira --background` and `--quit`, lomira-cli as
// its client, runs that outlive a quit, and a core that was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "common/strict_json.h"
#include "core/core_client.h"
#include "task/task.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace lomira::test;
using namespace std::chrono_literals;

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// The core of `home`'s data: the lomira-core process whose environment names it.
pid_t core_pid(const fs::path& home) {
  const std::string wanted = "XDG_DATA_HOME=" + (home / "data").string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec).filename() != "lomira-core") continue;
    std::ifstream environ(entry.path() / "environ");
    for (std::string var; std::getline(environ, var, '\0');)
      if (var == wanted) return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

class CoreProcess : public ::testing::Test {
 protected:
  ~CoreProcess() override {
    (void)app({"--quit"});
    eventually([this] { return core_pid(home_.path()) == 0; });
  }

  CliRun app(const std::vector<std::string>& args) { return run_cli_program(LOMIRA_APP_PATH, home_.path(), args); }
  CliRun cli(const std::vector<std::string>& args) { return run_cli(home_.path(), args); }

  void add(const Task& task) {
    const auto run = cli({"add_task", Json{{"task", to_json(task)}}.dump()});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  Json tasks() {
    const auto run = cli({"get_tasks"});
    auto parsed = parse_json_strict(run.last_out_line());
    return parsed ? *parsed : Json();
  }

  // Starts the core with one switched-off task running `command` in the background; the core's pid.
  pid_t core_running(const std::string& id, const std::string& command) {
    Task task = make_task(id, id);
    task.status = kStatusDisabled;
    task.command = command;
    add(task);
    EXPECT_EQ(app({"--background"}).status, 0);
    EXPECT_EQ(cli({"execute_task", Json{{"id", id}}.dump()}).status, 0);
    return core_pid(home_.path());
  }

  std::string log_of(const std::string& id) {
    const fs::path log = data_dir(home_.path()) / "logs" / (id + ".log");
    return fs::exists(log) ? read_file(log) : "";
  }

  TempDir home_;
};

TEST_F(CoreProcess, BackgroundStartsTheCoreAloneWithoutGtkAndQuitEndsIt) {
  const auto started = app({"--background"});
  ASSERT_EQ(started.status, 0) << started.err;
  const pid_t core = core_pid(home_.path());
  ASSERT_TRUE(alive(core));
  const std::string maps = read_file("/proc/" + std::to_string(core) + "/maps");
  EXPECT_EQ(maps.find("libgtk"), std::string::npos);
  EXPECT_EQ(maps.find("libwebkit"), std::string::npos);
  // A second start finds it.
  ASSERT_EQ(app({"--background"}).status, 0);
  EXPECT_EQ(core_pid(home_.path()), core);

  const auto quit = app({"--quit"});
  EXPECT_EQ(quit.last_out_line(), "[信息] 已退出；0 个运行中的任务继续运行，不再记录日志");
  EXPECT_TRUE(eventually([core] { return !alive(core); }));
  EXPECT_EQ(app({"--quit"}).last_out_line(), "[信息] 后台服务未在运行");
}

// The tool's commands go to the core, the one writer: none of them is lost to another's save,
// not even while the core saves a scheduled run.
TEST_F(CoreProcess, TwentyConcurrentAddsBesideAScheduledRunAllLand) {
  // Due in two seconds.
  Task due = make_task("due", "due", {"interval", "", std::nullopt, std::nullopt, 0, 1});
  due.command = "echo ran";
  const std::time_t soon = std::time(nullptr) + 2;
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S+0000", std::gmtime(&soon));
  due.next_run_time = when;
  write_file(data_dir(home_.path()) / "commands.json", Json::array({to_json(due)}).dump());
  ASSERT_EQ(app({"--background"}).status, 0);
  ASSERT_NE(core_pid(home_.path()), 0);
  std::vector<std::thread> adders;
  std::vector<int> statuses(20, -1);
  for (int i = 0; i < 20; ++i)
    adders.emplace_back([this, i, &statuses] {
      statuses[static_cast<std::size_t>(i)] =
          cli({"add_task", Json{{"task", to_json(make_task("t" + std::to_string(i), "n"))}}.dump()}).status;
    });
  for (auto& adder : adders) adder.join();
  for (int status : statuses) EXPECT_EQ(status, 0);
  EXPECT_TRUE(eventually([this] { return log_of("due").find("\nran\n") != std::string::npos; }));
  EXPECT_EQ(tasks().size(), 21u);
}

TEST_F(CoreProcess, QuitLeavesARunningScriptRunningAndItsLogSaysWhy) {
  const fs::path finished = home_.path() / "finished";
  core_running("long", "for i in 1 2 3 4 5 6 7 8 9 10; do echo line $i; sleep 0.2; done; touch '" +
                           finished.string() + "'");
  ASSERT_TRUE(eventually([this] { return log_of("long").find("line 1") != std::string::npos; }));

  const auto quit = app({"--quit"});
  EXPECT_EQ(quit.last_out_line(), "[信息] 已退出；1 个运行中的任务继续运行，不再记录日志");
  // The script goes on writing (its output has a reader still) to its end.
  EXPECT_TRUE(eventually([&] { return fs::exists(finished); }));
  const std::string log = log_of("long");
  EXPECT_NE(log.find("应用已退出，脚本仍在运行，此后的输出不再记入日志\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("此后的输出不再记入日志\n")) << log;
  EXPECT_EQ(log.find("命令执行完成"), std::string::npos) << log;
}

TEST_F(CoreProcess, AKilledCoreIsReplacedByTheNextStartWithNothingLost) {
  const pid_t first = core_running("short", "sleep 1");
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(eventually([first] { return !alive(first); }));
  std::this_thread::sleep_for(1500ms);  // the script ends meanwhile, unrecorded

  ASSERT_EQ(app({"--background"}).status, 0);
  EXPECT_NE(core_pid(home_.path()), first);
  const Json list = tasks();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].value("last_result", ""), "interrupted");
  EXPECT_FALSE(list[0].value("last_run_time", "").empty());
}

// After an update, the new window's hello says a newer version: the old core leaves, its runs
// going on unlogged, and the new one takes over.
TEST_F(CoreProcess, ANewerClientMakesTheOlderCoreHandOver) {
  const pid_t old_core = core_running("long", "echo begun; sleep 2");
  ASSERT_TRUE(eventually([this] { return log_of("long").find("begun") != std::string::npos; }));

  ScopedEnv home("HOME", home_.path().string());
  ScopedEnv data("XDG_DATA_HOME", (home_.path() / "data").string());
  auto address = core_address(data_dir(home_.path()));
  ASSERT_TRUE(address);
  auto newer = CoreClient::connect(address->socket, {"99.0.0", ClientRole::window});
  ASSERT_TRUE(newer) << newer.error();
  EXPECT_TRUE((*newer)->reply().hand_over);
  EXPECT_TRUE(eventually([old_core] { return !alive(old_core); }));
  EXPECT_TRUE(log_of("long").ends_with("应用已更新并重新启动，脚本仍在运行，此后的输出不再记入日志\n")) << log_of("long");
}

}  // namespace
}  // namespace lomira
