#pragma once

namespace lomira {

// Counts the threads that still append to task logs. A process that is about to end (the
// command-line tool) waits for them so the runs it started are logged whole; the desktop
// app never waits. A writer is counted from its creation, before its thread starts, so a
// wait that follows the start of a run can't miss it.
class LogWriter {
 public:
  LogWriter();
  LogWriter(LogWriter&& other) noexcept;
  LogWriter& operator=(LogWriter&&) = delete;
  LogWriter(const LogWriter&) = delete;
  ~LogWriter();

 private:
  bool counted_ = true;
};

// Returns when no LogWriter is alive.
void wait_for_log_writers();

}  // namespace lomira
