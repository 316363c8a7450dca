#include "task/task.h"

#include "common/json_writer.h"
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

namespace {

// The fields of the records in the order they are written; unset optionals are left out.
// One list serves both writers below.
template <class Out>
void write_fields(const Schedule& s, Out& out) {
  out.text("type", s.type);
  out.text("time", s.time);
  out.count("days", s.days);
  out.count("weekly_day", s.weekly_day);
  out.count("hours", s.hours);
  out.count("minutes", s.minutes);
  out.count("count", s.count);
  out.count("remaining_count", s.remaining_count);
}

template <class Out>
void write_fields(const Task& t, Out& out) {
  out.text("id", t.id);
  out.text("name", t.name);
  out.text("command", t.command);
  out.text("category", t.category);
  out.object("schedule", t.schedule);
  out.text("status", t.status);
  out.text("last_run_time", t.last_run_time);
  out.text("next_run_time", t.next_run_time);
  out.text("user", t.user);
  out.text("terminate_command", t.terminate_command);
  out.flag("terminal_mode", t.terminal_mode);
  out.flag("is_running", t.is_running);
  out.flag("windows_use_powershell", t.windows_use_powershell);
}

// Builds a JSON document (command results).
struct DocumentOut {
  Json& j;
  void text(const char* key, const std::string& v) { j[key] = v; }
  void text(const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
  }
  void count(const char* key, const std::optional<std::uint32_t>& v) {
    if (v) j[key] = *v;
  }
  void flag(const char* key, bool v) { j[key] = v; }
  template <class Record>
  void object(const char* key, const Record& r) {
    Json inner = Json::object();
    DocumentOut out{inner};
    write_fields(r, out);
    j[key] = std::move(inner);
  }
};

// Writes text directly (the task file and exchange files).
struct TextOut {
  JsonWriter& w;
  void text(const char* key, const std::string& v) {
    w.key(key);
    w.text(v);
  }
  void text(const char* key, const std::optional<std::string>& v) {
    if (v) text(key, *v);
  }
  void count(const char* key, const std::optional<std::uint32_t>& v) {
    if (!v) return;
    w.key(key);
    w.number(*v);
  }
  void flag(const char* key, bool v) {
    w.key(key);
    w.flag(v);
  }
  template <class Record>
  void object(const char* key, const Record& r) {
    w.key(key);
    w.begin_object();
    write_fields(r, *this);
    w.end_object();
  }
};

template <class Record>
Json document(const Record& r) {
  Json j = Json::object();
  DocumentOut out{j};
  write_fields(r, out);
  return j;
}

}  // namespace

Json to_json(const Schedule& s) { return document(s); }

Json to_json(const Task& t) { return document(t); }

Json to_json(const std::vector<Task>& tasks) {
  Json j = Json::array();
  for (const Task& t : tasks) j.push_back(to_json(t));
  return j;
}

// Keys, indentation and punctuation of one task in the file layout, with room to spare.
constexpr std::size_t kTaskLayoutBytes = 512;

Result<std::string> tasks_to_file_text(const std::vector<Task>& tasks) {
  JsonWriter w(2);
  std::size_t size = 2;
  for (const Task& t : tasks)
    size += kTaskLayoutBytes + t.id.size() + t.name.size() + t.command.size() + t.category.size() +
            t.schedule.type.size() + t.schedule.time.size() + t.status.size() + t.last_run_time.size() +
            t.next_run_time.value_or("").size() + t.user.size() + t.terminate_command.value_or("").size();
  w.reserve(size);
  TextOut out{w};
  w.begin_array();
  for (const Task& t : tasks) {
    w.begin_object();
    write_fields(t, out);
    w.end_object();
  }
  w.end_array();
  return std::move(w).finish();
}

}  // namespace lomira
