#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace lomira {

class JsonWriter;

inline constexpr const char* kStatusEnabled = "运行";
inline constexpr const char* kStatusDisabled = "停止";

// When a task repeats. Fields in the order they are written.
struct Schedule {
  std::string type;  // "N天", "daily", "weekly", "monthly", "interval"
  std::string time;  // "HH:MM"
  std::optional<std::uint32_t> days{};
  std::optional<std::uint32_t> weekly_day{};
  std::optional<std::uint32_t> hours{};
  std::optional<std::uint32_t> minutes{};
  std::optional<std::uint32_t> count{};
  std::optional<std::uint32_t> remaining_count{};
  // Missed occurrences (the app closed, the computer asleep) run once when the app is back.
  std::optional<bool> catch_up{};

  bool operator==(const Schedule&) const = default;
};

// A failed scheduled run is run again: up to `count` more times, `delay_sec` after each failure.
struct Retries {
  std::uint32_t count = 0;
  std::uint32_t delay_sec = 0;

  bool operator==(const Retries&) const = default;
};

// A task's own environment variables, in the order the user gave them.
using TaskEnv = std::vector<std::pair<std::string, std::string>>;

// One user script with its schedule and run state. Fields in the order they are written.
struct Task {
  std::string id;
  std::string name;
  std::string command;
  std::string category;
  Schedule schedule;
  std::string status;
  std::string last_run_time;
  std::optional<std::string> next_run_time;
  std::string user;
  std::optional<std::string> terminate_command;
  bool terminal_mode = false;
  bool is_running = false;
  bool windows_use_powershell = false;
  // When a scheduled run tells the desktop: "failure" (when absent), "always", "never".
  std::optional<std::string> notify{};
  // A background run still going after this many seconds is ended.
  std::optional<std::uint32_t> timeout_sec{};
  // The folder the script starts in (the home folder when absent).
  std::optional<std::string> cwd{};
  // Added to the script's environment (an object of strings in the file).
  std::optional<TaskEnv> env{};
  std::optional<Retries> retries{};

  bool operator==(const Task&) const = default;
};

// Readers: strict about required keys, types and counts; unknown keys ignored; null for
// an optional field means absent.
Result<Task> task_from_json(const Json& value);
Result<Schedule> schedule_from_json(const Json& value);
Result<Retries> retries_from_json(const Json& value);
Result<std::vector<Task>> tasks_from_json(const Json& value);
Result<std::vector<Task>> tasks_from_text(std::string_view text);

// Writers: keys in declaration order, unset optionals left out.
Json to_json(const Schedule& schedule);
Json to_json(const Retries& retries);
Json to_json(const Task& task);
Json to_json(const std::vector<Task>& tasks);

// The layout of commands.json and exchange files: two-space indent, no final newline.
Result<std::string> tasks_to_file_text(const std::vector<Task>& tasks);
// Keys a listing adds to each task after its own (what the store knows beside the record).
using TaskExtras = std::function<void(const Task& task, JsonWriter& out)>;
// The compact text of the list, as dump_json(to_json(tasks), -1) writes it, with `extras`.
Result<std::string> tasks_to_compact_text(const std::vector<Task>& tasks, const TaskExtras& extras = {});

}  // namespace lomira
