#pragma once

// Helpers for the tests of running scripts: an in-process application on a temporary data
// directory, condition waits, and readers of log files.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/state.h"
#include "common/files.h"
#include "exec/logged_runs.h"
#include "test_support.h"

namespace lomira::test {

// Waits for a condition, polling, with a timeout far beyond any normal run.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Shell text that waits until `path` exists, giving up after a minute so that a failed test
// never leaves a script (and the wait for its log writers) running for ever.
inline std::string shell_wait_for(const fs::path& path) {
  return "i=0; while [ ! -e '" + path.string() + "' ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done; ";
}

inline bool file_contains(const fs::path& path, const std::string& text) {
  return read_file(path).find(text) != std::string::npos;
}

// The time every log line of the in-process application carries.
inline constexpr const char* kStamp = "[2025-03-01 09:30:05]";

// The command table over a store in a temporary data directory, with a fixed clock.
// Runs it started are waited for at the end, so no writer outlives the directory.
class InProcessApp {
 public:
  InProcessApp() {
    const Clock clock = Clock::fixed(local_instant("Europe/Berlin", "2025-03-01 09:30:05"), "Europe/Berlin");
    fs::create_directories(logs_dir());
    state_.task_manager =
        std::make_shared<Guarded<TaskManager>>(data_dir() / "commands.json", logs_dir(), LoadedTasks{}, clock);
    state_.data_dir = data_dir();
    state_.run_history = std::make_shared<RunHistory>(logs_dir(), clock);
  }
  ~InProcessApp() { finish_logged_runs(); }

  fs::path data_dir() const { return home_.path() / "lomira"; }
  fs::path logs_dir() const { return data_dir() / "logs"; }
  fs::path log_of(const std::string& id) const { return logs_dir() / (id + ".log"); }
  const fs::path& home() const { return home_.path(); }

  Result<Json> call(const std::string& name, const Json& args) {
    std::optional<CommandResult> answer;
    table_.call(
        name, args, ctx_, [](std::function<void()> job) { job(); },
        [&answer](CommandResult r) { answer.emplace(std::move(r)); });
    return test::answer_document(*answer);
  }

  std::vector<Task> tasks() { return state_.task_manager->lock()->get_tasks(); }

 private:
  struct NoRestart : AppHost {
    void restart() override {}
  };
  TempDir home_;
  State state_;
  NoRestart host_;
  CommandTable table_ = build_command_table();
  CommandContext ctx_{state_, host_};
};

// A task record as the page sends it.
inline Json task_json(const std::string& id, const std::string& command) {
  return Json{{"id", id},
              {"name", "n"},
              {"command", command},
              {"category", "c"},
              {"schedule", {{"type", "daily"}, {"time", "08:00"}}},
              {"status", "运行"},
              {"last_run_time", "2000-01-01 00:00:00"},
              {"user", "u"},
              {"terminal_mode", false},
              {"is_running", false},
              {"windows_use_powershell", false}};
}

// A log with its completion blocks taken out, and their return codes: for tests about the
// output lines, and for runs that interleave in one log (a run and its stop).
struct SplitLog {
  std::string lines;
  std::vector<int> codes;
};
inline SplitLog split_completion(const std::string& log) {
  static const std::regex block(R"(\[[0-9: -]{19}\] 命令执行完成 \(返回码: (-?[0-9]+)\)\n-{40}\n)");
  SplitLog out;
  for (std::sregex_iterator it(log.begin(), log.end(), block), end; it != end; ++it)
    out.codes.push_back(std::stoi((*it)[1]));
  out.lines = std::regex_replace(log, block, "");
  return out;
}

// The log text with every time stamp written as "[T]".
inline std::string without_times(const std::string& log) {
  static const std::regex stamp(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\])");
  return std::regex_replace(log, stamp, "[T]");
}

inline void write_executable(const fs::path& path, const std::string& text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The arguments a stand-in program recorded, one NUL-terminated entry each.
inline std::vector<std::string> recorded_args(const fs::path& record) {
  std::vector<std::string> args;
  std::string text = read_file(record);
  std::size_t start = 0, nul;
  while ((nul = text.find('\0', start)) != std::string::npos) {
    args.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  return args;
}

}  // namespace lomira::test
