#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/thread_body.h"
#include "platform/spawn_descriptors.h"

extern char** environ;

namespace lomira::platform {
namespace {

// posix_spawn file actions, released on every path.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A child starts clean, as from a terminal: every signal handled the default way (the app
// ignores SIGPIPE, which would break pipelines in scripts) and none blocked, whatever the
// calling thread has. `flags` are further spawn flags.
class CleanSignals {
 public:
  explicit CleanSignals(short flags) {
    posix_spawnattr_init(&attr_);
    // Every signal, the C library's two internal ones included: sigfillset leaves them out,
    // and posix_spawn then hands them to the child ignored.
    sigset_t all, none;
    std::memset(&all, 0xff, sizeof all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setflags(&attr_, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  }
  ~CleanSignals() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Reaps the children nobody waits for, on one thread that lives as long as the process. The
// thread is started with the first child, so that a Child's destructor only hands its pid over.
class Reaper {
 public:
  // Never destroyed: its thread may still be running when the process ends.
  static Reaper& instance() {
    static Reaper* reaper = new Reaper;
    return *reaper;
  }

  Status start() {
    std::lock_guard lock(mutex_);
    if (started_) return ok();
    try {
      std::thread([this] { run_thread_body("子进程回收线程出错", [this] { run(); }); }).detach();
    } catch (const std::system_error& e) {
      return fail(e.what());
    }
    started_ = true;
    return ok();
  }

  // A pid that can't be queued stays a zombie; that is all it costs.
  void adopt(pid_t pid) noexcept {
    try {
      std::lock_guard lock(mutex_);
      pids_.push_back(pid);
    } catch (...) {
      return;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !pids_.empty(); });
      std::erase_if(pids_, [](pid_t pid) {
        int status;
        pid_t rc;
        while ((rc = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        return rc != 0;
      });
      // Those still running are looked at again shortly (or when another arrives).
      if (!pids_.empty()) wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pid_t> pids_;
  bool started_ = false;
};

}  // namespace

Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)), outputs_(std::move(other.outputs_)) {}

Child::~Child() {
  if (pid_ > 0) Reaper::instance().adopt(pid_);
}

Result<ExitStatus> Child::wait() {
  if (pid_ <= 0) return fail("no child to wait for");
  int status = 0;
  pid_t rc;
  while ((rc = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (rc < 0) return fail(sys_error(errno));
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status), false, 0};
  return ExitStatus{-1, true, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

Result<Child> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return fail("no program given");
  LOMIRA_TRY_STATUS(Reaper::instance().start());
  // An argument can't carry a NUL byte; cutting it there would run something else.
  for (const auto& a : argv)
    if (a.find('\0') != std::string::npos) return fail(sys_error(EINVAL));
  if (options.place.cwd.find('\0') != std::string::npos) return fail(sys_error(EINVAL));
  if (options.place.environment)
    for (const auto& e : *options.place.environment)
      if (e.find('\0') != std::string::npos) return fail(sys_error(EINVAL));
  FileActions actions;
  UniqueFd parent_ends[2];
  UniqueFd child_ends[2];
  const Stream modes[2] = {options.out, options.err};
  for (int i = 0; i < 2; ++i) {
    const int target = i + 1;
    if (modes[i] == Stream::pipe) {
      LOMIRA_TRY(auto p, make_pipe());
      parent_ends[i] = std::move(p.read);
      child_ends[i] = std::move(p.write);
      posix_spawn_file_actions_adddup2(actions.get(), child_ends[i].get(), target);
    } else if (modes[i] == Stream::null) {
      posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
    }
  }
  if (options.in == Stream::null) posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (!options.place.cwd.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), options.place.cwd.c_str());
  // Nothing of the app's own (the web engine's, the HTTP client's, another run's pipes)
  // reaches the child but the standard streams, whether or not it was opened close-on-exec.
  short flags = 0;
  inherit_only_standard_streams(actions.get(), flags);
  if (options.own_process_group) flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
  const CleanSignals attributes(flags);  // a group set to 0 is the child's own pid

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (options.place.environment) {
    for (const auto& e : *options.place.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(),
                          options.place.environment ? env.data() : environ);
  if (rc != 0) return fail(sys_error(rc));
  return Child(pid, OutputPipes{std::move(parent_ends[0]), std::move(parent_ends[1])});
}

Result<pid_t> spawn_session(const std::vector<std::string>& argv, const std::filesystem::path& output,
                            const std::vector<int>& pass) {
  if (argv.empty()) return fail("no program given");
  LOMIRA_TRY_STATUS(Reaper::instance().start());
  for (const auto& a : argv)
    if (a.find('\0') != std::string::npos) return fail(sys_error(EINVAL));
  const int first_free = 3 + static_cast<int>(pass.size());
  // Each passed descriptor is first copied above the range it goes to, so that placing one
  // never closes another still to be placed.
  std::vector<UniqueFd> copies;
  for (int fd : pass) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, first_free));
    if (!copy.valid()) return fail(sys_error(errno));
    copies.push_back(std::move(copy));
  }
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  for (std::size_t i = 0; i < copies.size(); ++i)
    posix_spawn_file_actions_adddup2(actions.get(), copies[i].get(), 3 + static_cast<int>(i));
  short flags = POSIX_SPAWN_SETSID;
  inherit_only_standard_streams(actions.get(), flags, first_free);
  const CleanSignals attributes(flags);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = ::posix_spawn(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
  if (rc != 0) return fail(sys_error(rc));
  Reaper::instance().adopt(pid);
  return pid;
}

void read_outputs(OutputPipes pipes, OutputSink& out, OutputSink& err) {
  OutputSink* const sinks[2] = {&out, &err};
  // poll passes over a negative descriptor: a stream not piped, or one that has ended.
  pollfd fds[2] = {{pipes.out.get(), POLLIN, 0}, {pipes.err.get(), POLLIN, 0}};
  int open_streams = 0;
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0) ++open_streams;
    else sinks[i]->ended();
  }
  // As much as a pipe holds by default: a child writing fast costs few reads, and a log few appends.
  char buf[65536];
  while (open_streams > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->take(std::string_view(buf, static_cast<std::size_t>(n)));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
        sinks[i]->ended();
      }
    }
  }
  for (int i = 0; i < 2; ++i)
    if (fds[i].fd >= 0) sinks[i]->ended();  // poll failed: neither can be read any more
}

Result<Captured> run_captured(const std::vector<std::string>& argv) {
  auto child = spawn(argv, {Stream::null, Stream::pipe, Stream::pipe});
  if (!child) return fail(child.error());
  struct Collect final : OutputSink {
    explicit Collect(std::string& text) : text_(text) {}
    void take(std::string_view bytes) override { text_.append(bytes); }
    std::string& text_;
  };
  Captured captured;
  Collect out(captured.out), err(captured.err);
  read_outputs(std::move(child->outputs()), out, err);
  auto status = child->wait();
  if (!status) return fail(status.error());
  captured.status = *status;
  return captured;
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : added) {
    const std::string prefix = name + "=";
    auto it = std::find_if(env.begin(), env.end(), [&prefix](const std::string& e) { return e.starts_with(prefix); });
    if (it != env.end()) *it = prefix + value;
    else env.push_back(prefix + value);
  }
  return env;
}

bool signal_process_group(pid_t group, int signal) { return group > 0 && ::kill(-group, signal) == 0; }

// Signal 0 only asks: a group whose processes belong to another user still counts.
bool process_group_exists(pid_t group) { return group > 0 && (::kill(-group, 0) == 0 || errno == EPERM); }

Status spawn_detached(const std::vector<std::string>& argv) {
  auto child = spawn(argv);
  if (!child) return fail(child.error());
  return ok();  // the Child's destructor reaps it in the background
}

}  // namespace lomira::platform
