#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "common/result.h"
#include "exec/run_control.h"
#include "platform/process.h"

namespace lomira {

class JsonWriter;

// One run of a task (or of its stop script) as its run records tell it.
struct RunRecord {
  std::string run;      // the run's id within its file
  std::string trigger;  // "manual", "schedule", "catch_up", "retry", "stop"
  std::string mode;     // "background", "terminal"
  std::string start;    // local time text, as the store writes last runs
  std::uint64_t log_offset = 0;  // the log's size when the run began
  std::optional<std::int64_t> pid;
  std::optional<std::uint64_t> pid_start;  // the process's start time (platform::process_start_time)
  std::optional<std::string> end;
  std::optional<int> exit_code;
  std::optional<int> signal;
  std::optional<std::uint64_t> duration_ms;
  bool interrupted = false;  // under way when the process that recorded it ended
  bool timed_out = false;    // ended at its time limit
  bool stopped = false;      // ended by hand, without a stop script

  // "running", "ok", "failed", "timed_out", "stopped", "interrupted", or "unknown" (a terminal
  // window's run, whose end the app can't see).
  std::string result() const;
};

// The record as commands answer with it (the pid bookkeeping left out).
Json to_json(const RunRecord& run);

// The runs of a records file in the order they started. A line that can't be read (the
// partial last line of a crash) is skipped.
std::vector<RunRecord> read_run_records(std::string_view text);

inline constexpr std::size_t kRunsKept = 1000;

// Every run of every task on record, in logs/{id}.runs.jsonl: a line when a run starts and one
// when it ends, each appended whole with one write, so a crash costs at most a partial last
// line. The last run of each task is kept in memory for the list. Any thread.
class RunHistory {
 public:
  RunHistory(std::filesystem::path logs_dir, Clock clock) : logs_dir_(std::move(logs_dir)), clock_(std::move(clock)) {}

  // At start: a background run left without an end by a process that is gone (its pid no
  // longer names the process it started) is marked interrupted; the last run of each task is
  // remembered.
  void load(const std::vector<std::string>& task_ids);
  // Rewrites (temp + rename) each file holding more than kRunsKept runs with its newest ones.
  // For the one process that records runs, before it starts any.
  void trim(const std::vector<std::string>& task_ids);

  struct Handle {
    std::string task_id;
    std::string run;
    std::string trigger;
    std::chrono::steady_clock::time_point started;
  };
  // Records a run's start. `pid` is the background process it started (none in terminal mode).
  Handle begin(const std::string& task_id, const std::string& trigger, const std::string& mode,
               std::uint64_t log_offset, std::optional<pid_t> pid);
  void end(const Handle& run, const platform::ExitStatus& status, RunEnding ending = RunEnding::by_itself);

  // The last run of a task that is not a stop.
  std::optional<RunRecord> last(const std::string& task_id) const;
  // The same as the list shows it, added to a task's listing: "last_result" and "last_run"
  // ({start, end, exit_code or signal, duration_ms}); nothing for a task never run.
  void write_last(const std::string& task_id, JsonWriter& out) const;
  // The newest runs first, at most `limit`.
  Result<std::vector<RunRecord>> runs(const std::string& task_id, std::size_t limit) const;

  // Called after a run of a task starts or ends (from the thread that saw it), with the run
  // as recorded then; it must not block. Replacing it waits for a call under way.
  void on_change(std::function<void(const std::string& task_id, const RunRecord& run)> listener);

 private:
  void append(const std::string& task_id, const Json& line) const;
  void remember(const std::string& task_id, const RunRecord& run);

  std::filesystem::path logs_dir_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, RunRecord> last_;
  std::map<std::string, RunRecord, std::less<>> under_way_;  // by run id
  void changed(const std::string& task_id, const RunRecord& run) const;

  mutable std::mutex listener_mutex_;  // held across a call of the listener
  std::function<void(const std::string&, const RunRecord&)> on_change_;
  std::uint64_t next_run_ = 0;
};

}  // namespace lomira
