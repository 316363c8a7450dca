// lomira-cli processes changing a store of 2,000 tasks are killed with SIGKILL at random
// moments. After every kill commands.json holds the state before or after the change,
// user_info.json still holds the same identity, and the next start leaves no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <thread>

#include "common/strict_json.h"
#include "identity/user_info.h"
#include "task/task.h"
#include "test_support.h"

extern char** environ;

namespace lomira {
namespace {

using namespace lomira::test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kTasks = 2000;
constexpr int kRounds = 300;
// Keeps CI time bounded on a slow machine; the test still needs a good number of kills.
constexpr std::chrono::seconds kTimeBudget{90};
// A sanitizer build runs each tool several times slower, so fewer rounds fit in the budget.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kMinimumKills = 50;
#else
constexpr int kMinimumKills = 100;
#endif

Task sample_task(const std::string& id) {
  Task t = make_task(id, "每日备份 " + id);
  t.command = "cd \"$HOME/site\" && git pull --rebase\nnpm run build 2>&1 | tee build.log";
  t.category = "部署";
  t.last_run_time = "2025-03-12 10:15:42";
  return t;
}

// The list with the run time that every change recalculates left out, for comparison.
std::vector<Task> comparable(std::vector<Task> tasks) {
  for (Task& t : tasks) t.next_run_time.reset();
  return tasks;
}

// Starts lomira-cli for `home` with its output discarded.
pid_t start_cli(const fs::path& home, const std::vector<std::string>& args) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (!kv.starts_with("HOME=") && !kv.starts_with("XDG_DATA_HOME=")) env_text.push_back(kv);
  }
  env_text.push_back("HOME=" + home.string());
  env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{LOMIRA_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(CrashTest, KilledToolsNeverBreakTheTaskFileOrTheIdentity) {
  TempDir home;
  const fs::path data = data_dir(home.path());
  const fs::path tasks_file = data / "commands.json", identity_file = data / "user_info.json";
  std::vector<Task> tasks;
  for (std::size_t i = 0; i < kTasks; ++i) tasks.push_back(sample_task("task_" + std::to_string(1741745710 + i)));
  write_file(tasks_file, tasks_to_file_text(tasks).value());
  ASSERT_EQ(run_cli(home.path(), {"get_tasks"}).status, 0);
  const UserInfo identity = user_info_from_text(read_file(identity_file)).value();

  // How long one change takes, so that kills land all over it.
  const auto measure_start = Clock::now();
  auto measured = run_cli(home.path(), {"toggle_task_status", Json{{"id", tasks[0].id}}.dump()});
  ASSERT_EQ(measured.status, 0) << measured.err;
  // Unsigned, as the random draws it is a share of.
  using Micros = std::chrono::duration<std::uint64_t, std::micro>;
  const auto span = std::chrono::duration_cast<Micros>(Clock::now() - measure_start) * 6 / 5;
  tasks = tasks_from_text(read_file(tasks_file)).value();

  std::mt19937 random(20250312);
  int kills = 0, finished = 0, killed_after_the_save = 0, identity_rewrites = 0, rounds = 0;
  const auto started = Clock::now();
  for (; rounds < kRounds && Clock::now() - started < kTimeBudget; ++rounds) {
    // Every fourth round the stored version is stale, so the start rewrites the identity too.
    std::string stored_version = identity.version;
    if (rounds % 4 == 0) {
      UserInfo stale = identity;
      stale.version = "0.0.9";
      write_file(identity_file, dump_json(to_json(stale), 2).value());
      stored_version = stale.version;
      ++identity_rewrites;
    }

    std::vector<Task> after = tasks;
    std::vector<std::string> args;
    const std::size_t pick = random() % tasks.size();
    switch (random() % 3) {
      case 0: {
        Task changed = tasks[pick];
        changed.name = "改名 " + std::to_string(rounds);
        after[pick] = changed;
        args = {"update_task", Json{{"id", changed.id}, {"task", to_json(changed)}}.dump()};
        break;
      }
      case 1:
        after.erase(after.begin() + static_cast<std::ptrdiff_t>(pick));
        args = {"delete_task", Json{{"id", tasks[pick].id}}.dump()};
        break;
      default: {
        Task added = sample_task("crash_" + std::to_string(rounds));
        after.push_back(added);
        args = {"add_task", Json{{"task", to_json(added)}}.dump()};
      }
    }

    const pid_t pid = start_cli(home.path(), args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(Micros(random() % span.count()));
    ::kill(pid, SIGKILL);
    const int status = wait_status(pid);
    (WIFSIGNALED(status) ? kills : finished)++;

    auto on_disk = tasks_from_text(read_file(tasks_file));
    ASSERT_TRUE(on_disk) << "round " << rounds << ": " << on_disk.error();
    const bool old_state = comparable(*on_disk) == comparable(tasks);
    const bool new_state = comparable(*on_disk) == comparable(after);
    ASSERT_TRUE(old_state || new_state) << "round " << rounds << ": neither the old nor the new list";
    if (WIFSIGNALED(status) && new_state && !old_state) ++killed_after_the_save;
    auto stored = user_info_from_text(read_file(identity_file));
    ASSERT_TRUE(stored) << "round " << rounds << ": " << stored.error();
    EXPECT_EQ(stored->uuid, identity.uuid);
    EXPECT_EQ(stored->install_time, identity.install_time);
    EXPECT_TRUE(stored->version == stored_version || stored->version == identity.version) << stored->version;
    tasks = std::move(on_disk).value();

    // The next start clears what the killed run left behind.
    auto next = run_cli(home.path(), {"get_tasks"});
    ASSERT_EQ(next.status, 0) << next.err;
    ASSERT_EQ(tasks_from_text(next.last_out_line()).value(), tasks);
    for (const auto& entry : fs::directory_iterator(data)) {
      const std::string name = entry.path().filename().string();
      // core.lock: the tool's lock, kept in the data directory where there is no runtime one.
      EXPECT_TRUE(name == "commands.json" || name == "user_info.json" || name == "logs" || name == "core.lock")
          << "round " << rounds << ": " << name;
    }
    EXPECT_EQ(user_info_from_text(read_file(identity_file))->uuid, identity.uuid);
  }
  std::cout << "[ crash    ] " << rounds << " rounds: " << kills << " killed, " << finished
            << " finished before the kill; " << killed_after_the_save << " of the killed had saved; " << identity_rewrites << " with the identity rewritten at start\n";
  RecordProperty("kills", kills);
  EXPECT_GE(kills, kMinimumKills);
}

}  // namespace
}  // namespace lomira
