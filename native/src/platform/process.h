#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "common/result.h"

namespace lomira::platform {

// Where a child's standard stream goes.
enum class Stream { inherit, null, pipe };

struct SpawnOptions {
  Stream in = Stream::inherit;  // only inherit or null
  Stream out = Stream::inherit;
  Stream err = Stream::inherit;
};

// How a child ended: its exit status (0–255), or -1 when a signal ended it.
struct ExitStatus {
  int code = 0;
  bool signaled = false;
};

// A started child: the program is found on PATH and gets the argument list as it is,
// never through a shell. The environment and working directory are the application's; its
// signal dispositions are the defaults, no signal is blocked, and it inherits no descriptor
// but its standard streams.
class Child {
 public:
  Child(pid_t pid, UniqueFd out, UniqueFd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  // A child that was never waited for is handed to the process's one reaper thread, which
  // the first spawn started.
  ~Child();

  pid_t pid() const { return pid_; }
  UniqueFd& out() { return out_; }
  UniqueFd& err() { return err_; }
  // Waits for the child to end (once); the error is the system's description.
  Result<ExitStatus> wait();

 private:
  pid_t pid_ = -1;
  UniqueFd out_;
  UniqueFd err_;
};

// Starts argv[0] (searched on PATH) with the arguments; the error is the system's description.
Result<Child> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Runs a program to its end with standard input empty and both outputs captured.
struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
};
Result<Captured> run_captured(const std::vector<std::string>& argv);

// Starts a program nobody waits for; it inherits the standard streams and is reaped in
// the background, so it never lingers as a zombie.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace lomira::platform
