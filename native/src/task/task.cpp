#include "task/task.h"

#include "common/strict_json.h"

namespace lomira {
namespace {

// Reads one object's fields, stopping at the first problem.
class FieldReader {
 public:
  FieldReader(const Json& object, const char* expected) : object_(object) {
    if (!object.is_object()) error_ = "invalid type: " + describe_json_value(object) + ", expected " + expected;
  }

  void text(const char* key, std::string& out) {
    if (const Json* v = required(key)) take(read_text(*v), out);
  }
  void optional_text(const char* key, std::optional<std::string>& out) {
    if (const Json* v = optional(key)) take(read_text(*v), out.emplace());
  }
  void flag(const char* key, bool& out) {
    if (const Json* v = optional(key)) take(read_flag(*v), out);
  }
  void optional_count(const char* key, std::optional<std::uint32_t>& out) {
    if (const Json* v = optional(key)) take(read_count(*v), out.emplace());
  }
  const Json* nested(const char* key) { return required(key); }
  void set_error(std::string e) {
    if (error_.empty()) error_ = std::move(e);
  }
  const std::string& error() const { return error_; }

 private:
  const Json* required(const char* key) {
    if (!error_.empty()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end()) {
      error_ = std::string("missing field `") + key + "`";
      return nullptr;
    }
    return &*it;
  }
  const Json* optional(const char* key) {
    if (!error_.empty()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  template <class T, class U>
  void take(Result<T> r, U& out) {
    if (r) out = std::move(r).value();
    else error_ = r.error();
  }

  const Json& object_;
  std::string error_;
};

Result<Schedule> schedule_from_json(const Json& value) {
  Schedule s;
  FieldReader r(value, "struct Schedule");
  r.text("type", s.type);
  r.text("time", s.time);
  r.optional_count("days", s.days);
  r.optional_count("weekly_day", s.weekly_day);
  r.optional_count("hours", s.hours);
  r.optional_count("minutes", s.minutes);
  r.optional_count("count", s.count);
  r.optional_count("remaining_count", s.remaining_count);
  if (!r.error().empty()) return fail(r.error());
  return s;
}

}  // namespace

Result<Task> task_from_json(const Json& value) {
  Task t;
  FieldReader r(value, "struct Task");
  r.text("id", t.id);
  r.text("name", t.name);
  r.text("command", t.command);
  r.text("category", t.category);
  if (const Json* s = r.nested("schedule")) {
    auto schedule = schedule_from_json(*s);
    if (schedule) t.schedule = std::move(schedule).value();
    else r.set_error(schedule.error());
  }
  r.text("status", t.status);
  r.text("last_run_time", t.last_run_time);
  r.optional_text("next_run_time", t.next_run_time);
  r.text("user", t.user);
  r.optional_text("terminate_command", t.terminate_command);
  r.flag("terminal_mode", t.terminal_mode);
  r.flag("is_running", t.is_running);
  r.flag("windows_use_powershell", t.windows_use_powershell);
  if (!r.error().empty()) return fail(r.error());
  return t;
}

Result<std::vector<Task>> tasks_from_json(const Json& value) {
  if (!value.is_array()) return fail("invalid type: " + describe_json_value(value) + ", expected a sequence");
  std::vector<Task> tasks;
  tasks.reserve(value.size());
  for (const Json& item : value) {
    auto task = task_from_json(item);
    if (!task) return fail(task.error());
    tasks.push_back(std::move(task).value());
  }
  return tasks;
}

Result<std::vector<Task>> tasks_from_text(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return fail(json.error());
  return tasks_from_json(*json);
}

Json to_json(const Schedule& s) {
  Json j = Json::object();
  j["type"] = s.type;
  j["time"] = s.time;
  auto put = [&j](const char* key, const std::optional<std::uint32_t>& v) {
    if (v) j[key] = *v;
  };
  put("days", s.days);
  put("weekly_day", s.weekly_day);
  put("hours", s.hours);
  put("minutes", s.minutes);
  put("count", s.count);
  put("remaining_count", s.remaining_count);
  return j;
}

Json to_json(const Task& t) {
  Json j = Json::object();
  j["id"] = t.id;
  j["name"] = t.name;
  j["command"] = t.command;
  j["category"] = t.category;
  j["schedule"] = to_json(t.schedule);
  j["status"] = t.status;
  j["last_run_time"] = t.last_run_time;
  if (t.next_run_time) j["next_run_time"] = *t.next_run_time;
  j["user"] = t.user;
  if (t.terminate_command) j["terminate_command"] = *t.terminate_command;
  j["terminal_mode"] = t.terminal_mode;
  j["is_running"] = t.is_running;
  j["windows_use_powershell"] = t.windows_use_powershell;
  return j;
}

Json to_json(const std::vector<Task>& tasks) {
  Json j = Json::array();
  for (const Task& t : tasks) j.push_back(to_json(t));
  return j;
}

Result<std::string> tasks_to_file_text(const std::vector<Task>& tasks) {
  return dump_json(to_json(tasks), 2);
}

}  // namespace lomira
