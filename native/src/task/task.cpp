/*
 * Reads and writes tasks, schedules and retry settings as JSON, both through a parsed document and
 * directly from or to text. One `fields` list per record names every key in order, and each reader
 * or writer is a visitor handed to it, so all paths agree on keys, order and which fields are
 * required. Loading tries the direct text reader first and falls back to the strict document
 * parser, which names any problem. Saving writes text through the JSON writer after reserving an
 * estimated size.
 */
#include "task/task.h"

#include <algorithm>
#include <concepts>
#include <type_traits>

#include "common/json_writer.h"
#include "common/strict_json.h"

namespace lomira {
namespace {

// The fields of the records in the order they are read and written. One list serves every
// reader and writer below: a std::string field or a nested record is required, the others
// may be absent (or null).
template <class S, class Fields>
  requires std::same_as<std::remove_const_t<S>, Schedule>
void fields(S& s, Fields& f) {
  // Each call's position is its bit in TextIn's `seen` mask, so a record must keep fewer than 32
  // fields, and Match and Required must walk this same list.
  f.text("type", s.type);
  f.text("time", s.time);
  f.count("days", s.days);
  f.count("weekly_day", s.weekly_day);
  f.count("hours", s.hours);
  f.count("minutes", s.minutes);
  f.count("count", s.count);
  f.count("remaining_count", s.remaining_count);
  f.option("catch_up", s.catch_up);
}

template <class R, class Fields>
  requires std::same_as<std::remove_const_t<R>, Retries>
void fields(R& r, Fields& f) {
  f.number("count", r.count);
  f.number("delay_sec", r.delay_sec);
}

// The constraint accepts a const or non-const Task, so one list serves the readers, which fill the
// record, and the writers, which only read it.
template <class T, class Fields>
  requires std::same_as<std::remove_const_t<T>, Task>
void fields(T& t, Fields& f) {
  f.text("id", t.id);
  f.text("name", t.name);
  f.text("command", t.command);
  f.text("category", t.category);
  f.object("schedule", t.schedule);
  f.text("status", t.status);
  f.text("last_run_time", t.last_run_time);
  f.text("next_run_time", t.next_run_time);
  f.text("user", t.user);
  f.text("terminate_command", t.terminate_command);
  f.flag("terminal_mode", t.terminal_mode);
  f.flag("is_running", t.is_running);
  f.flag("windows_use_powershell", t.windows_use_powershell);
  f.text("notify", t.notify);
  f.count("timeout_sec", t.timeout_sec);
  f.text("cwd", t.cwd);
  f.env("env", t.env);
  f.object("retries", t.retries);
}

// How a record is named in "invalid type: …, expected struct Task".
const char* record_name(const Schedule&) { return "struct Schedule"; }
const char* record_name(const Task&) { return "struct Task"; }
const char* record_name(const Retries&) { return "struct Retries"; }

// Declared ahead so DocumentIn::object can read nested records before the definition below.
template <class Record>
Result<Record> record_from_json(const Json& value);

// Reads one object's fields from a document, stopping at the first problem.
class DocumentIn {
 public:
  explicit DocumentIn(const Json& object) : object_(object) {}

  // Every reader first checks the stored error, directly or through `optional`, so after one
  // failure the rest do nothing and the first message stands.
  void text(const char* key, std::string& out) {
    if (error_.empty()) take(read_required_text(object_, key), out);
  }
  void text(const char* key, std::optional<std::string>& out) {
    // Absent and null keys leave an optional empty; a present value is emplaced before it is read,
    // and a failed read abandons the whole record anyway.
    if (const Json* v = optional(key)) take(read_text(*v), out.emplace());
  }
  void flag(const char* key, bool& out) {
    if (const Json* v = optional(key)) take(read_flag(*v), out);
  }
  void count(const char* key, std::optional<std::uint32_t>& out) {
    if (const Json* v = optional(key)) take(read_count(*v), out.emplace());
  }
  void option(const char* key, std::optional<bool>& out) {
    if (const Json* v = optional(key)) take(read_flag(*v), out.emplace());
  }
  void number(const char* key, std::uint32_t& out) {
    if (!error_.empty()) return;
    // Required numbers fail on a missing key with required_field's message before any count is
    // read.
    auto field = required_field(object_, key);
    if (!field) error_ = field.error();
    else take(read_count(**field), out);
  }
  void env(const char* key, std::optional<TaskEnv>& out) {
    const Json* v = optional(key);
    if (!v) return;
    // Environment values must form an object of strings; the first non-string value stops reading
    // with its message.
    if (!v->is_object()) {
      error_ = "invalid type: " + describe_json_value(*v) + ", expected a map";
      return;
    }
    TaskEnv& entries = out.emplace();
    for (const auto& [name, value] : v->items()) {
      auto text = read_text(value);
      if (!text) {
        error_ = text.error();
        return;
      }
      entries.emplace_back(name, std::move(text).value());
    }
  }
  template <class Record>
  void object(const char* key, Record& out) {
    if (!error_.empty()) return;
    auto field = required_field(object_, key);
    if (!field) error_ = field.error();
    else take(record_from_json<Record>(**field), out);
  }
  template <class Record>
  void object(const char* key, std::optional<Record>& out) {
    if (const Json* v = optional(key)) take(record_from_json<Record>(*v), out.emplace());
  }
  const std::string& error() const { return error_; }

 private:
  const Json* optional(const char* key) {
    if (!error_.empty()) return nullptr;
    auto it = object_.find(key);
    // A null value counts as absent, so optional fields written as null read back empty.
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  template <class T, class U>
  void take(Result<T> r, U& out) {
    // Moves the value out on success; otherwise records the error, leaving `out` as it was.
    if (r) out = std::move(r).value();
    else error_ = r.error();
  }

  // Held by reference: a DocumentIn must not outlive the document it reads.
  const Json& object_;
  std::string error_;
};

template <class Record>
Result<Record> record_from_json(const Json& value) {
  Record record;
  // The record name appears in the type error, for example "expected struct Task" when the value
  // is not an object.
  if (auto is_object = expect_record(value, record_name(record)); !is_object) return fail(is_object.error());
  DocumentIn in(value);
  fields(record, in);
  if (!in.error().empty()) return fail(in.error());
  return record;
}

// Reads a task list straight from its text, without a document in between: loading the
// task file is then about as cheap as saving it. It gives up on anything the document
// readers would refuse (they then name the problem), so both read the same texts the same way.
class TextIn {
 public:
  explicit TextIn(std::string_view text) : in_(text) {}

  // Any syntax it cannot follow, including text after the closing bracket, returns nothing; "[]"
  // gives an empty list.
  std::optional<std::vector<Task>> tasks() {
    std::vector<Task> tasks;
    if (!in_.next('[')) return std::nullopt;
    if (!in_.next(']')) {
      do {
        // Each task is emplaced first and filled in place; on failure the partial list is dropped
        // along with the nullopt.
        if (!record(tasks.emplace_back())) return std::nullopt;
      } while (in_.next(','));
      if (!in_.next(']')) return std::nullopt;
    }
    if (!in_.at_end()) return std::nullopt;
    return tasks;
  }

 private:
  // Finds the field a key names and reads its value. The key is not looked at after its match.
  struct Match {
    TextIn& in;
    std::string_view key;
    int at = 0;
    int found = -1;  // the field's place in the list
    bool ok = true;

    // Only the first field with a matching name reads the value; `at` advances for every field, so
    // `found` is the field's position in the list.
    template <class Field>
    void field(const char* name, Field& out) {
      if (found < 0 && key == name) {
        found = at;
        ok = in.value(out);
      }
      ++at;
    }
    void text(const char* name, std::string& out) { field(name, out); }
    void text(const char* name, std::optional<std::string>& out) { field(name, out); }
    void count(const char* name, std::optional<std::uint32_t>& out) { field(name, out); }
    void flag(const char* name, bool& out) { field(name, out); }
    void option(const char* name, std::optional<bool>& out) { field(name, out); }
    void number(const char* name, std::uint32_t& out) { field(name, out); }
    void env(const char* name, std::optional<TaskEnv>& out) { field(name, out); }
    template <class Record>
    void object(const char* name, Record& out) { field(name, out); }
  };

  // Whether every required field was seen.
  struct Required {
    std::uint32_t seen;
    int at = 0;
    bool ok = true;

    // Reads bit `at` of the seen mask and moves on; optional fields only move on, keeping
    // positions in step with Match.
    void need() { ok = ok && ((seen >> at++) & 1); }
    void text(const char*, std::string&) { need(); }
    void text(const char*, std::optional<std::string>&) { ++at; }
    void count(const char*, std::optional<std::uint32_t>&) { ++at; }
    void flag(const char*, bool&) { ++at; }
    void option(const char*, std::optional<bool>&) { ++at; }
    void number(const char*, std::uint32_t&) { need(); }
    void env(const char*, std::optional<TaskEnv>&) { ++at; }
    template <class Record>
    void object(const char*, Record&) { need(); }
    template <class Record>
    void object(const char*, std::optional<Record>&) { ++at; }
  };

  template <class Record>
  bool record(Record& out) {
    if (!in_.next('{')) return false;
    std::uint32_t seen = 0;
    // Unknown keys are skipped but remembered, and a known key seen twice trips its bit, so a
    // record with a repeated key is refused here and left to the document path.
    std::vector<std::string> others;  // keys of no field, kept to refuse one given twice
    if (!in_.next('}')) {
      do {
        Match match{*this, {}};
        if (!in_.key(match.key)) return false;
        fields(out, match);
        if (!match.ok) return false;
        if (match.found < 0) {
          if (std::find(others.begin(), others.end(), match.key) != others.end()) return false;
          others.emplace_back(match.key);
          if (!in_.skip_value()) return false;
        } else {
          // For Retries, "count" is position 0 and "delay_sec" position 1, so seeing both sets the
          // mask to 3.
          const std::uint32_t bit = 1u << match.found;
          if (seen & bit) return false;
          seen |= bit;
        }
      } while (in_.next(','));
      if (!in_.next('}')) return false;
    }
    // Required then checks the mask: a Retries object with only "count" has mask 1, bit 1 is
    // unset, and the record is refused.
    Required required{seen};
    fields(out, required);
    return required.ok;
  }

  bool value(std::string& out) { return in_.string(out); }
  // Optional fields accept a literal null and stay empty; required text and numbers are read
  // without that allowance.
  bool value(std::optional<std::string>& out) { return in_.null() || in_.string(out.emplace()); }
  // A null flag keeps its default, as DocumentIn does by skipping null flags.
  bool value(bool& out) { return in_.null() || in_.boolean(out); }
  bool value(std::optional<bool>& out) { return in_.null() || in_.boolean(out.emplace()); }
  bool value(std::optional<std::uint32_t>& out) { return in_.null() || in_.count(out.emplace()); }
  bool value(std::uint32_t& out) { return in_.count(out); }
  bool value(Schedule& out) { return record(out); }
  bool value(std::optional<Retries>& out) { return in_.null() || record(out.emplace()); }
  // An environment object may be empty; a repeated variable name is refused by the linear scan
  // below.
  bool value(std::optional<TaskEnv>& out) {
    if (in_.null()) return true;
    TaskEnv& entries = out.emplace();
    if (!in_.next('{')) return false;
    if (in_.next('}')) return true;
    do {
      std::string_view key;
      if (!in_.key(key)) return false;
      std::string name(key);
      for (const auto& entry : entries)
        if (entry.first == name) return false;
      if (!in_.string(entries.emplace_back(std::move(name), std::string()).second)) return false;
    } while (in_.next(','));
    return in_.next('}');
  }

  JsonCursor in_;
};

}  // namespace

Result<Task> task_from_json(const Json& value) { return record_from_json<Task>(value); }

Result<Schedule> schedule_from_json(const Json& value) { return record_from_json<Schedule>(value); }

Result<Retries> retries_from_json(const Json& value) { return record_from_json<Retries>(value); }

Result<std::vector<Task>> tasks_from_json(const Json& value) {
  // A top-level value other than an array fails with the sequence type error.
  if (!value.is_array()) return fail("invalid type: " + describe_json_value(value) + ", expected a sequence");
  std::vector<Task> tasks;
  tasks.reserve(value.size());
  // Reading stops at the first task that fails, returning that task's message.
  for (const Json& item : value) {
    auto task = task_from_json(item);
    if (!task) return fail(task.error());
    tasks.push_back(std::move(task).value());
  }
  return tasks;
}

Result<std::vector<Task>> tasks_from_text(std::string_view text) {
  // When the direct reader gives up, the text is parsed strictly and read through the document
  // readers, which either accept it or name the problem.
  if (auto tasks = TextIn(text).tasks()) return std::move(*tasks);
  auto json = parse_json_strict(text);
  if (!json) return fail(json.error());
  return tasks_from_json(*json);
}

namespace {

// Builds a JSON document (command results).
struct DocumentOut {
  Json& j;
  // Required text and flags are always written; empty optionals are left out instead of being
  // written as null.
  void text(const char* key, const std::string& v) { j[key] = v; }
  void text(const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
  }
  void count(const char* key, const std::optional<std::uint32_t>& v) {
    if (v) j[key] = *v;
  }
  void flag(const char* key, bool v) { j[key] = v; }
  void option(const char* key, const std::optional<bool>& v) {
    if (v) j[key] = *v;
  }
  void number(const char* key, std::uint32_t v) { j[key] = v; }
  void env(const char* key, const std::optional<TaskEnv>& v) {
    if (!v) return;
    Json inner = Json::object();
    for (const auto& [name, value] : *v) inner[name] = value;
    j[key] = std::move(inner);
  }
  template <class Record>
  void object(const char* key, const Record& r) {
    // Nested records are built in a fresh object by a second DocumentOut and moved into place.
    Json inner = Json::object();
    DocumentOut out{inner};
    fields(r, out);
    j[key] = std::move(inner);
  }
  template <class Record>
  void object(const char* key, const std::optional<Record>& r) {
    if (r) object(key, *r);
  }
};

// Writes text directly (the task file, exchange files and the listing).
struct TextOut {
  JsonWriter& w;
  // Writes the same keys in the same order as DocumentOut and leaves empty optionals out, so the
  // text reads back through either reader.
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
  void option(const char* key, const std::optional<bool>& v) {
    if (v) flag(key, *v);
  }
  void number(const char* key, std::uint32_t v) {
    w.key(key);
    w.number(v);
  }
  void env(const char* key, const std::optional<TaskEnv>& v) {
    if (!v) return;
    w.key(key);
    w.begin_object();
    for (const auto& [name, value] : *v) {
      w.text_key(name);
      w.text(value);
    }
    w.end_object();
  }
  template <class Record>
  void object(const char* key, const Record& r) {
    w.key(key);
    w.begin_object();
    // Reuses this writer, so a nested record's keys land inside the object just opened.
    fields(r, *this);
    w.end_object();
  }
  template <class Record>
  void object(const char* key, const std::optional<Record>& r) {
    if (r) object(key, *r);
  }
};

template <class Record>
Json document(const Record& r) {
  Json j = Json::object();
  DocumentOut out{j};
  fields(r, out);
  return j;
}

}  // namespace

Json to_json(const Schedule& s) { return document(s); }

Json to_json(const Task& t) { return document(t); }

Json to_json(const Retries& r) { return document(r); }

Json to_json(const std::vector<Task>& tasks) {
  Json j = Json::array();
  // Each task becomes its own object, in list order.
  for (const Task& t : tasks) j.push_back(to_json(t));
  return j;
}

// Keys, indentation and punctuation of one task in the file layout, with room to spare.
constexpr std::size_t kTaskLayoutBytes = 512;

static Result<std::string> tasks_to_text(const std::vector<Task>& tasks, int indent, const TaskExtras& extras) {
  JsonWriter w(indent);
  // Starts at 2 for the brackets and adds a fixed layout allowance plus the lengths of the text
  // fields; the sum is only passed to reserve.
  std::size_t size = 2;
  for (const Task& t : tasks)
    size += kTaskLayoutBytes + t.id.size() + t.name.size() + t.command.size() + t.category.size() +
            t.schedule.type.size() + t.schedule.time.size() + t.status.size() + t.last_run_time.size() +
            (t.next_run_time ? t.next_run_time->size() : 0) + t.user.size() +
            (t.terminate_command ? t.terminate_command->size() : 0) + (t.cwd ? t.cwd->size() : 0);
  w.reserve(size);
  TextOut out{w};
  w.begin_array();
  for (const Task& t : tasks) {
    w.begin_object();
    fields(t, out);
    // Extras are written after the task's own fields, inside the same object, so added keys follow
    // the stored ones.
    if (extras) extras(t, w);
    w.end_object();
  }
  w.end_array();
  return std::move(w).finish();
}

// The task file uses an indent of 2 and no extras.
Result<std::string> tasks_to_file_text(const std::vector<Task>& tasks) { return tasks_to_text(tasks, 2, {}); }

Result<std::string> tasks_to_compact_text(const std::vector<Task>& tasks, const TaskExtras& extras) {
  // Passes -1 to the writer for the compact layout, together with the caller's extras.
  return tasks_to_text(tasks, -1, extras);
}

}  // namespace lomira
