#pragma once

#include <chrono>
#include <memory>

namespace lomira {

// A logged background run is three threads: two readers copy the script's output streams
// into the log, and the completion waiter writes the completion block once the script has
// ended and both streams are drained, so the block is always the run's last line.
//
// A script may leave something running that holds its output pipes (`server &`). The app
// keeps logging that output for as long as it comes, and the block waits for it. A process
// about to end or replace itself (finish_logged_runs) can't: it gives such output this much
// time after the script's own end, then the block is written and the rest is not waited for.
inline constexpr std::chrono::seconds kOutputGraceAfterScript{2};

struct RunOutput;

// Shared by the two readers: both streams count as drained when the last of them releases
// it (or is destroyed with a thread that never started).
class OutputToken {
 public:
  explicit OutputToken(std::shared_ptr<RunOutput> output) : output_(std::move(output)) {}
  OutputToken(OutputToken&&) noexcept = default;
  OutputToken& operator=(OutputToken&&) = delete;
  ~OutputToken();

 private:
  std::shared_ptr<RunOutput> output_;
};

// Held by the completion waiter: the run counts as under way until it is destroyed.
class CompletionToken {
 public:
  explicit CompletionToken(std::shared_ptr<RunOutput> output);
  CompletionToken(CompletionToken&&) noexcept = default;
  CompletionToken& operator=(CompletionToken&&) = delete;
  ~CompletionToken();

  // Waits until both streams are drained, or, while a process ending waits in
  // finish_logged_runs, until kOutputGraceAfterScript after `script_ended`.
  void wait_for_output(std::chrono::steady_clock::time_point script_ended) const;

 private:
  std::shared_ptr<RunOutput> output_;
};

struct LoggedRunTokens {
  OutputToken output;
  CompletionToken completion;
};
// Registers a run as under way, before any of its threads starts, so a wait that follows
// the start of a run can't miss it.
LoggedRunTokens begin_logged_run();

// The number of runs under way.
unsigned logged_runs_under_way();

// Returns when no run is under way, each logged up to its completion block: for a process
// that is about to end or to replace itself (the command-line tool, a restart), so the runs
// it started are logged whole without waiting for what their scripts left running.
void finish_logged_runs();

}  // namespace lomira
