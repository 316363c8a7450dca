#pragma once

#include <filesystem>
#include <vector>

#include "common/files.h"

namespace lomira {

// The output pipes of the logged runs under way, known so that a process that quits while
// scripts still run can hand the pipes to a drainer: the scripts then go on writing (rather
// than die at their next line for want of a reader), and their logs say where logging ended.

// Registers one output pipe of a run for as long as it is read (a copy of the descriptor, so
// the reader closes its own as it always does).
class LiveOutput {
 public:
  LiveOutput(int fd, std::filesystem::path log_path);
  ~LiveOutput();
  LiveOutput(const LiveOutput&) = delete;
  LiveOutput& operator=(const LiveOutput&) = delete;

 private:
  int id_;
};

struct DetachedOutputs {
  std::vector<UniqueFd> pipes;                // copies of every live pipe
  std::vector<std::filesystem::path> logs;    // each log of a run under way, once
};

// From now on nothing more a script writes reaches its log: returns the pipes still read and
// the logs they went to.
DetachedOutputs detach_live_outputs();
bool live_outputs_detached();

}  // namespace lomira
