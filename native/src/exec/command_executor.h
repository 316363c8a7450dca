#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/files.h"
#include "common/result.h"
#include "exec/run_control.h"
#include "platform/process.h"

namespace lomira {

// A background command text that ends in " >> '{log path}' 2>&1" asks for its output to go
// to that log file; the executor takes the suffix off and does the logging itself.
struct LogSuffix {
  std::string script;
  std::string log_path;
};
// The script and log path of a command text carrying a log suffix (both " >> " and " 2>&1"
// somewhere in it), split at the last " >> ".
std::optional<LogSuffix> split_log_suffix(std::string_view command);

// Starts one script and answers at once how the start went. Terminal mode hands it to a
// new terminal window; background mode runs it under `sh -c` as a child, its output copied
// line by line into the log file named by a log suffix (or discarded without one) by
// detached threads that also record the exit status. `use_powershell` has no effect here.
// `clock` gives the time stamps of the log lines. The script (or the terminal emulator)
// starts in `place`; a background one leads a process group of its own, with empty input.
Result<std::string> execute_command(const std::string& command, bool terminal_mode, bool use_powershell,
                                    const Clock& clock, const platform::ChildPlace& place = {});

// A logged background run whose log file is open but whose script has not started: what
// can go wrong before the start has been tried, so a caller can commit to the run (save the
// task's stamps) only when that went well. Dropped without start(), it has started nothing
// and removes the log file if it made it and nothing has been written to it.
class PreparedRun {
 public:
  PreparedRun(std::string script, std::filesystem::path log_path, std::string started, Clock clock, UniqueFd log,
              bool created_log);
  PreparedRun(PreparedRun&&) noexcept = default;
  PreparedRun& operator=(PreparedRun&&) = delete;
  ~PreparedRun();

  // What the caller hears of the run: `started` with the script's process as soon as it
  // runs, `ended` with how it ended once the completion block is in the log. Whatever they
  // hold is let go of after the end (or when the start fails).
  struct Hooks {
    std::function<void(pid_t pid)> started;
    std::function<void(const platform::ExitStatus& status)> ended;
  };

  // Where the script runs, and what may end it early: by default the app's folder and
  // environment, and nothing but the script's own end.
  struct Setup {
    platform::ChildPlace place;
    // Told of the script's process group and of the run's end.
    std::shared_ptr<RunControl> control;
  };

  // The log's size before this run writes to it.
  std::uint64_t log_size() const;

  // Writes the header lines and starts the script, leading a process group of its own, with
  // the threads that log it; the answer is the executor's.
  Result<std::string> start(Hooks hooks = {}, Setup setup = {});

 private:
  std::string script_;
  std::filesystem::path log_path_;
  std::string started_;  // the time of the call, for both header lines
  Clock clock_;
  UniqueFd log_;
  bool created_log_ = false;
};

// A logged background run for a caller that has the script and the log file apart already:
// `command` is the full text shown in the diagnostic lines; nothing is parsed back out of it.
// The run is prepared (the log's folder made, the log opened) and then started.
Result<PreparedRun> prepare_logged(const std::string& command, const std::string& script,
                                   const std::filesystem::path& log_path, const Clock& clock);
Result<std::string> execute_logged(const std::string& command, const std::string& script,
                                   const std::filesystem::path& log_path, const Clock& clock);

}  // namespace lomira
