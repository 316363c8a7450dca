#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/result.h"

namespace lomira::platform {

// Where a child's standard stream goes.
enum class Stream { inherit, null, pipe };

// Where a child runs.
struct ChildPlace {
  // The folder it starts in; the app's own when empty.
  std::string cwd{};
  // Its whole environment, "NAME=value" each; the app's own when not given.
  std::optional<std::vector<std::string>> environment{};
};

struct SpawnOptions {
  Stream in = Stream::inherit;  // only inherit or null
  Stream out = Stream::inherit;
  Stream err = Stream::inherit;
  ChildPlace place{};
  // A process group of its own (its pid), so that it can be ended with all it started.
  bool own_process_group = false;
};

// How a child ended: its exit status (0–255), or -1 when a signal ended it.
struct ExitStatus {
  int code = 0;
  bool signaled = false;
  int signal = 0;  // the signal that ended it
};

// The parent's ends of a child's piped output streams; a stream not piped has none.
struct OutputPipes {
  UniqueFd out;
  UniqueFd err;
};

// A started child: the program is found on PATH and gets the argument list as it is,
// never through a shell. The environment and working directory are the application's unless
// the options give others; its signal dispositions are the defaults, no signal is blocked, and it inherits no descriptor
// but its standard streams.
class Child {
 public:
  Child(pid_t pid, OutputPipes outputs) : pid_(pid), outputs_(std::move(outputs)) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  // A child that was never waited for is handed to the process's one reaper thread, which
  // the first spawn started.
  ~Child();

  pid_t pid() const { return pid_; }
  // To be read with read_outputs, here or moved to the thread that reads them.
  OutputPipes& outputs() { return outputs_; }
  // Waits for the child to end (once); the error is the system's description.
  Result<ExitStatus> wait();

 private:
  pid_t pid_ = -1;
  OutputPipes outputs_;
};

// Starts argv[0] (searched on PATH) with the arguments; the error is the system's description.
Result<Child> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Takes what a child writes to one output stream, piece by piece as it is read.
class OutputSink {
 public:
  virtual void take(std::string_view bytes) = 0;
  // No more comes: the stream has ended, or can no longer be read.
  virtual void ended() {}

 protected:
  ~OutputSink() = default;
};

// Reads both output streams of a child together on the calling thread, handing each piece
// to its stream's sink as it comes, and returns when both have ended (a stream not piped
// has ended from the start). The pipes are closed on return: should reading fail, a child
// still writing gets EPIPE rather than blocking for ever.
void read_outputs(OutputPipes pipes, OutputSink& out, OutputSink& err);

// Runs a program to its end with standard input empty and both outputs captured.
struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
};
Result<Captured> run_captured(const std::vector<std::string>& argv);

// The application's environment with `added` laid over it: a name it has already gets the
// new value in its place, a new one comes at the end.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& added);

// Sends `signal` to every process of the group `group`; false when there is none left.
bool signal_process_group(pid_t group, int signal);
// Whether any process of the group `group` is left.
bool process_group_exists(pid_t group);

// Starts a program nobody waits for; it inherits the standard streams and is reaped in
// the background, so it never lingers as a zombie.
Status spawn_detached(const std::vector<std::string>& argv);

// Starts a program that outlives the app: in a session of its own (a terminal's hang-up
// doesn't reach it), standard input empty, both outputs appended to `output`, and the
// descriptors `pass` given to it as 3, 4, …; it is reaped in the background while the app
// lives. Returns its pid.
Result<pid_t> spawn_session(const std::vector<std::string>& argv, const std::filesystem::path& output,
                            const std::vector<int>& pass = {});

}  // namespace lomira::platform
