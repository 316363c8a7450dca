#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "common/clock.h"

namespace lomira {

// How a background run ended, beside its exit status.
enum class RunEnding { by_itself, timed_out, stopped };

// How long the processes of a run that is being ended get between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kKillGrace{10'000};

// Ends a background run before its script does: at its time limit, or when it is stopped by
// hand. The script leads a process group of its own, so what it started goes with it: the
// whole group gets SIGTERM, then SIGKILL kill_grace later if any of it is left. Each step
// is a line in the run's log. One per run, shared by the run's exit waiter, the watch over
// its time limit and whoever may stop it; any thread, and nothing in it blocks the caller.
class RunControl : public std::enable_shared_from_this<RunControl> {
 public:
  static std::shared_ptr<RunControl> create(std::filesystem::path log_path, Clock clock,
                                            std::optional<std::chrono::seconds> time_limit,
                                            std::chrono::milliseconds kill_grace = kKillGrace);

  // The script runs as the leader of process group `group`; its time limit counts from now.
  void started(pid_t group);
  // Ends the run by hand (once, however often asked); false when it is over or has not started.
  bool stop();
  // The run is logged whole (its completion block is written): nothing is left to end.
  void finished();
  RunEnding ending() const;

 private:
  RunControl(std::filesystem::path log_path, Clock clock, std::optional<std::chrono::seconds> time_limit,
             std::chrono::milliseconds kill_grace);
  // Sends the group SIGTERM with the log line `why` gives, once; false when nothing was sent.
  bool end(RunEnding why);
  // On a thread of its own: SIGKILL to whatever of the group is left after the grace.
  void kill_after_grace();
  void watch_time_limit();

  const std::filesystem::path log_path_;
  const Clock clock_;
  const std::optional<std::chrono::seconds> time_limit_;
  const std::chrono::milliseconds kill_grace_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  pid_t group_ = 0;
  bool finished_ = false;
  RunEnding ending_ = RunEnding::by_itself;
};

}  // namespace lomira
