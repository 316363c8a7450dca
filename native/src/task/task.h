#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

  bool operator==(const Task&) const = default;
};

// Readers: strict about required keys, types and counts; unknown keys ignored; null for
// an optional field means absent.
Result<Task> task_from_json(const Json& value);
Result<Schedule> schedule_from_json(const Json& value);
Result<std::vector<Task>> tasks_from_json(const Json& value);
Result<std::vector<Task>> tasks_from_text(std::string_view text);

// Writers: keys in declaration order, unset optionals left out.
Json to_json(const Schedule& schedule);
Json to_json(const Task& task);
Json to_json(const std::vector<Task>& tasks);

// The layout of commands.json and exchange files: two-space indent, no final newline.
Result<std::string> tasks_to_file_text(const std::vector<Task>& tasks);
// Keys a listing adds to each task after its own (what the store knows beside the record).
using TaskExtras = std::function<void(const Task& task, JsonWriter& out)>;
// The compact text of the list, as dump_json(to_json(tasks), -1) writes it, with `extras`.
Result<std::string> tasks_to_compact_text(const std::vector<Task>& tasks, const TaskExtras& extras = {});

}  // namespace lomira
