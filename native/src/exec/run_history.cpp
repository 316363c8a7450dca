/*
 * Keeps each task's runs in a JSON-lines records file. begin appends a start line with trigger,
 * mode, start time, log offset and process identity, and end appends a second line under the same
 * run id. Reading merges a run's lines by id. load marks runs whose process is gone as interrupted
 * and caches each task's last non-stop run. trim keeps the newest kRunsKept runs, and a listener
 * hears of every begin and end. mutex_ guards the id counter and both maps.
 */
#include "exec/run_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "common/files.h"
#include "common/json_writer.h"
#include "common/strict_json.h"
#include "platform/process_start.h"
#include "task/task_log_path.h"

namespace lomira {
namespace {

template <class T>
std::optional<T> field(const Json& line, const char* key) {
  auto it = line.find(key);
  if (it == line.end() || it->is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  } else {
    if (!it->is_number_integer()) return std::nullopt;
    return it->get<T>();
  }
}

// Calls `take(line, record, run id)` for each line of a records file that is a record; lines
// that can't be read (the partial last line of a crash) are passed over.
template <class Take>
void each_record(std::string_view text, Take take) {
  while (!text.empty()) {
    const auto line_end = text.find('\n');
    const std::string_view line = text.substr(0, line_end);
    text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
    auto parsed = parse_json_strict(line);
    if (!parsed || !parsed->is_object()) continue;
    if (auto id = field<std::string>(*parsed, "run")) take(line, *parsed, *id);
  }
}

Result<std::string> read_runs_text(const std::filesystem::path& path) {
  auto text = read_whole_file(path, Links::refuse);
  if (text) return std::move(text).value();
  // A missing file means no runs yet: an empty text, not a failure.
  if (text.failure().cause.errnum == ENOENT) return std::string();
  return fail("Failed to read run records: " + text.failure().cause.text);
}

}  // namespace

// The checks go in order. interrupted wins, and a terminal run never learns an outcome. No end
// means running. timed_out and stopped come before the exit. A signal or a nonzero code is failed,
// and a missing code counts as 0.
std::string RunRecord::result() const {
  if (interrupted) return "interrupted";
  if (mode == "terminal") return "unknown";
  if (!end) return "running";
  if (timed_out) return "timed_out";
  if (stopped) return "stopped";
  if (signal || exit_code.value_or(0) != 0) return "failed";
  return "ok";
}

Json to_json(const RunRecord& run) {
  Json j{{"run", run.run}, {"trigger", run.trigger}, {"mode", run.mode}, {"start", run.start},
         {"log_offset", run.log_offset}, {"result", run.result()}};
  if (run.end) j["end"] = *run.end;
  if (run.exit_code) j["exit_code"] = *run.exit_code;
  if (run.signal) j["signal"] = *run.signal;
  if (run.duration_ms) j["duration_ms"] = *run.duration_ms;
  return j;
}

std::vector<RunRecord> read_run_records(std::string_view text) {
  std::vector<RunRecord> runs;
  std::map<std::string, std::size_t, std::less<>> at;
  each_record(text, [&](std::string_view, const Json& line, const std::string& id) {
    // A line with a trigger starts a run. Any other line completes the run seen earlier with that
    // id, and an unknown id is ignored. A repeated start id points the map at the newer entry.
    if (auto trigger = field<std::string>(line, "trigger")) {
      RunRecord run;
      run.run = id;
      run.trigger = *trigger;
      run.mode = field<std::string>(line, "mode").value_or("background");
      run.start = field<std::string>(line, "start").value_or("");
      run.log_offset = field<std::uint64_t>(line, "log_offset").value_or(0);
      run.pid = field<std::int64_t>(line, "pid");
      run.pid_start = field<std::uint64_t>(line, "pid_start");
      at[id] = runs.size();
      runs.push_back(std::move(run));
      return;
    }
    auto found = at.find(id);
    if (found == at.end()) return;
    RunRecord& run = runs[found->second];
    // An end line sets all end fields at once, so a second end line for the same run replaces the
    // first, and its absent fields become empty.
    run.end = field<std::string>(line, "end");
    run.exit_code = field<int>(line, "exit_code");
    run.signal = field<int>(line, "signal");
    run.duration_ms = field<std::uint64_t>(line, "duration_ms");
    run.interrupted = field<bool>(line, "interrupted").value_or(false);
    run.timed_out = field<bool>(line, "timed_out").value_or(false);
    run.stopped = field<bool>(line, "stopped").value_or(false);
  });
  return runs;
}

void RunHistory::append(const std::string& task_id, const Json& line) const {
  auto path = task_runs_path(logs_dir_, task_id);
  if (!path) return;
  auto text = dump_json(line, -1);
  if (!text) return;
  // The file is opened read-write rather than write-only because its last byte is read back below
  // with pread.
  auto fd = open_regular(*path, O_RDWR | O_APPEND | O_CREAT, Links::refuse);
  // Like the log itself, the records never stop a run: a failed write loses one line.
  if (!fd) return;
  // After a crash the file may end inside a line: the new one starts on a line of its own.
  struct stat st {};
  char last = '\n';
  // An empty file, a failed fstat or a failed read all count as ending in a newline. A file cut
  // off mid-line by a crash gets a newline before the new record.
  if (::fstat(fd->get(), &st) == 0 && st.st_size > 0 && ::pread(fd->get(), &last, 1, st.st_size - 1) != 1) last = '\n';
  (void)write_all(fd->get(), (last == '\n' ? "" : "\n") + *text + "\n");
}

void RunHistory::remember(const std::string& task_id, const RunRecord& run) {
  if (run.trigger != "stop") last_[task_id] = run;
}

void RunHistory::load(const std::vector<std::string>& task_ids) {
  for (const std::string& id : task_ids) {
    auto path = task_runs_path(logs_dir_, id);
    if (!path) continue;
    auto text = read_runs_text(*path);
    if (!text) continue;
    std::vector<RunRecord> runs = read_run_records(*text);
    for (RunRecord& run : runs) {
      if (run.end || run.mode != "background" || !run.pid) continue;
      const auto started = platform::process_start_time(static_cast<pid_t>(*run.pid));
      // The same pid with the same start time is the same living process. A reused pid has another
      // start time: pid 4242 recorded with start 1000 but now starting at 5000 gets an interrupted
      // end line.
      if (started && started == run.pid_start) continue;  // still going
      run.interrupted = true;
      run.end = local_time_text(clock_);
      append(id, Json{{"run", run.run}, {"end", *run.end}, {"interrupted", true}});
    }
    std::lock_guard lock(mutex_);
    // The list is searched from the back, so the newest non-stop run is cached, with interrupted
    // marks already applied.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      if (it->trigger != "stop") {
        last_[id] = *it;
        break;
      }
  }
}

void RunHistory::trim(const std::vector<std::string>& task_ids) {
  for (const std::string& id : task_ids) {
    auto path = task_runs_path(logs_dir_, id);
    if (!path) continue;
    auto text = read_runs_text(*path);
    if (!text) continue;
    const std::vector<RunRecord> runs = read_run_records(*text);
    if (runs.size() <= kRunsKept) continue;
    std::set<std::string, std::less<>> kept;
    // These are the ids of the newest kRunsKept runs. The text is then filtered line by line, so
    // both the start and the end lines of each kept run survive and unreadable lines are dropped.
    for (auto it = runs.end() - static_cast<std::ptrdiff_t>(kRunsKept); it != runs.end(); ++it) kept.insert(it->run);
    std::string out;
    each_record(*text, [&](std::string_view line, const Json&, const std::string& run) {
      if (kept.count(run)) out.append(line).push_back('\n');
    });
    (void)replace_file(*path, out);
  }
}

RunHistory::Handle RunHistory::begin(const std::string& task_id, const std::string& trigger,
                                     const std::string& mode, std::uint64_t log_offset, std::optional<pid_t> pid) {
  RunRecord run;
  const auto now = clock_.now();
  {
    std::lock_guard lock(mutex_);
    // A run id is milliseconds since the epoch, this process's pid and a per-object counter, such
    // as 5000-4242-3. Two runs begun in the same millisecond, by different processes or by this
    // one, still get different ids.
    run.run = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()) +
              "-" + std::to_string(::getpid()) + "-" + std::to_string(++next_run_);
  }
  run.trigger = trigger;
  run.mode = mode;
  run.start = local_time_text(clock_);
  run.log_offset = log_offset;
  if (pid) {
    run.pid = *pid;
    // The start time is taken now so that load can later tell whether this pid still belongs to
    // the run.
    run.pid_start = platform::process_start_time(*pid);
  }
  Json line{{"run", run.run}, {"trigger", run.trigger}, {"mode", run.mode}, {"start", run.start},
            {"log_offset", run.log_offset}};
  if (run.pid) line["pid"] = *run.pid;
  if (run.pid_start) line["pid_start"] = *run.pid_start;
  append(task_id, line);
  {
    std::lock_guard lock(mutex_);
    remember(task_id, run);
    // Only background runs wait for an end. Terminal runs stay open in the records and report
    // unknown.
    if (mode == "background") under_way_[run.run] = run;
  }
  changed(task_id, run);
  return {task_id, run.run, trigger, std::chrono::steady_clock::now()};
}

void RunHistory::end(const Handle& handle, const platform::ExitStatus& status, RunEnding ending) {
  RunRecord run;
  {
    std::lock_guard lock(mutex_);
    auto it = under_way_.find(handle.run);
    // An end for a run not under way, whether unknown or already ended, does nothing, so each run
    // gets at most one end line.
    if (it == under_way_.end()) return;
    run = std::move(it->second);
    under_way_.erase(it);
  }
  run.end = local_time_text(clock_);
  if (status.signaled) run.signal = status.signal;
  else run.exit_code = status.code;
  run.timed_out = ending == RunEnding::timed_out;
  run.stopped = ending == RunEnding::stopped;
  run.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - handle.started).count());
  Json line{{"run", run.run}, {"end", *run.end}, {"duration_ms", *run.duration_ms}};
  if (run.signal) line["signal"] = *run.signal;
  else line["exit_code"] = *run.exit_code;
  if (run.timed_out) line["timed_out"] = true;
  if (run.stopped) line["stopped"] = true;
  append(handle.task_id, line);
  {
    std::lock_guard lock(mutex_);
    auto last = last_.find(handle.task_id);
    // The cache changes only if it still shows this run, so a newer run begun meanwhile stays
    // last.
    if (last != last_.end() && last->second.run == run.run) last->second = run;
  }
  changed(handle.task_id, run);
}

void RunHistory::on_change(std::function<void(const std::string& task_id, const RunRecord& run)> listener) {
  std::lock_guard lock(listener_mutex_);
  on_change_ = std::move(listener);
}

void RunHistory::changed(const std::string& task_id, const RunRecord& run) const {
  std::lock_guard lock(listener_mutex_);
  if (on_change_) on_change_(task_id, run);
}

void RunHistory::write_last(const std::string& task_id, JsonWriter& out) const {
  std::lock_guard lock(mutex_);
  auto it = last_.find(task_id);
  if (it == last_.end()) return;
  const RunRecord& run = it->second;
  out.key("last_result");
  out.text(run.result());
  out.key("last_run");
  out.begin_object();
  out.key("start");
  out.text(run.start);
  if (run.end) {
    out.key("end");
    out.text(*run.end);
  }
  // Only a nonnegative exit code and a positive signal are written, as unsigned numbers.
  if (run.exit_code && *run.exit_code >= 0) {
    out.key("exit_code");
    out.number(static_cast<std::uint64_t>(*run.exit_code));
  }
  if (run.signal && *run.signal > 0) {
    out.key("signal");
    out.number(static_cast<std::uint64_t>(*run.signal));
  }
  if (run.duration_ms) {
    out.key("duration_ms");
    out.number(*run.duration_ms);
  }
  out.end_object();
}

std::optional<RunRecord> RunHistory::last(const std::string& task_id) const {
  std::lock_guard lock(mutex_);
  auto it = last_.find(task_id);
  if (it == last_.end()) return std::nullopt;
  return it->second;
}

Result<std::vector<RunRecord>> RunHistory::runs(const std::string& task_id, std::size_t limit) const {
  LOMIRA_TRY(auto path, task_runs_path(logs_dir_, task_id));
  LOMIRA_TRY(auto text, read_runs_text(path));
  std::vector<RunRecord> runs = read_run_records(text);
  std::reverse(runs.begin(), runs.end());
  if (runs.size() > limit) runs.resize(limit);
  return runs;
}

}  // namespace lomira
