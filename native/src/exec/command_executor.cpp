#include "exec/command_executor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <system_error>
#include <memory>
#include <thread>

#include "common/files.h"
#include "common/thread_body.h"
#include "common/white_space.h"
#include "exec/line_splitter.h"
#include "exec/live_outputs.h"
#include "exec/log_append.h"
#include "exec/logged_runs.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace lomira {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRedirect = " >> ";
constexpr std::string_view kBothStreams = " 2>&1";

std::string_view trim_chars(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

void announce(const std::string& command, bool terminal_mode) {
  std::cout << "[执行命令] 原始命令: " << command << ", 终端模式: " << (terminal_mode ? "true" : "false")
            << std::endl;
  if (!terminal_mode) std::cout << "[执行命令] macOS 后台模式执行命令: " << command << std::endl;
}

// Starts `job` on a detached thread. A thread that can't be started drops what it owns:
// a pipe is closed, a child is reaped by its own destructor, a run's token is released.
template <class Job>
void start_detached(Job job) {
  try {
    std::thread([job = std::move(job)]() mutable { run_thread_body("日志线程出错", job); }).detach();
  } catch (const std::system_error& e) {
    std::cout << "[错误] 无法启动日志线程: " << e.what() << std::endl;
  }
}

// Takes one output stream of the child into the log, a whole line at a time. All the
// complete lines of one read go in with one append, so no line is ever split.
class LogLines final : public platform::OutputSink {
 public:
  explicit LogLines(const fs::path& log_path) : log_path_(log_path) {}
  // Once the app has quit leaving the script running, its log has said so last.
  void take(std::string_view bytes) override {
    if (!live_outputs_detached()) append_to_log(log_path_, lines_.feed(bytes));
  }
  void ended() override {
    if (!live_outputs_detached()) append_to_log(log_path_, lines_.finish());
  }

 private:
  const fs::path& log_path_;
  LineSplitter lines_;
};

// Copies what the child writes to the piped stream(s) of `pipes` into the log.
void copy_output(platform::OutputPipes pipes, const fs::path& log_path) {
  LogLines out(log_path), err(log_path);
  const LiveOutput live(pipes.out.valid() ? pipes.out.get() : pipes.err.get(), log_path);
  platform::read_outputs(std::move(pipes), out, err);
}

// The completion block carries the time the child ended and goes in after its output.
void record_exit(platform::Child child, const fs::path& log_path, const Clock& clock,
                 const CompletionToken& completion, const PreparedRun::Hooks& hooks, RunControl* control) {
  auto status = child.wait();
  if (!status) {
    if (control) control->finished();
    return;
  }
  const auto ended = std::chrono::steady_clock::now();
  const std::string time = local_time_text(clock);
  completion.wait_for_output(ended);
  if (live_outputs_detached()) return;  // the log already ends with why logging stopped
  append_to_log(log_path, "[" + time + "] 命令执行完成 (返回码: " + std::to_string(status->code) + ")\n" +
                              std::string(40, '-') + "\n");
  if (control) control->finished();
  if (hooks.ended) hooks.ended(*status);
}

// Opens the log for appending, never through a link or into a special file; `created` tells
// whether this call made it (a failed start removes only a log it made).
Result<UniqueFd> open_log(const fs::path& path, bool& created) {
  auto fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, Links::refuse);
  created = fd.ok();
  if (created || fd.failure().errnum != EEXIST) return fd;
  return open_regular(path, O_WRONLY | O_APPEND | O_CREAT, Links::refuse);
}

Result<PreparedRun> prepare(std::string script, const fs::path& log_path, std::string started, const Clock& clock) {
  std::cout << "[执行命令] macOS 使用日志路径: " << log_path.string() << std::endl;
  if (fs::path dir = log_path.parent_path(); !dir.empty()) {
    std::error_code ec;
    if (!fs::exists(dir, ec))
      if (auto made = platform::create_directories(dir); !made)
        return fail("Failed to create log directory: " + made.error());
  }
  bool created = false;
  auto log = open_log(log_path, created);
  if (!log) return file_error("log file", FileStep::open, log.failure());
  return PreparedRun(std::move(script), log_path, std::move(started), clock, std::move(log).value(), created);
}

}  // namespace

std::optional<LogSuffix> split_log_suffix(std::string_view command) {
  if (command.find(kRedirect) == std::string_view::npos || command.find(kBothStreams) == std::string_view::npos)
    return std::nullopt;
  const std::size_t at = command.rfind(kRedirect);
  std::string_view log_part = command.substr(at + kRedirect.size());
  log_part = log_part.substr(0, log_part.find(kBothStreams));
  log_part = trim_chars(trim_chars(trim_white_space(log_part), '\''), '"');
  return LogSuffix{std::string(trim_white_space(command.substr(0, at))), std::string(log_part)};
}

Result<std::string> execute_command(const std::string& command_text, bool terminal_mode, bool /*use_powershell*/,
                                    const Clock& clock, const platform::ChildPlace& place) {
  const std::string command(trim_white_space_end(command_text));
  const std::string started = local_time_text(clock);
  announce(command, terminal_mode);
  if (terminal_mode) return platform::run_in_terminal(command, place);

  if (auto suffix = split_log_suffix(command)) {
    LOMIRA_TRY(auto prepared, prepare(suffix->script, suffix->log_path, started, clock));
    return prepared.start({}, {place, nullptr});
  }

  // No log: the output is discarded and the child is reaped in the background.
  using platform::Stream;
  // In a process group of its own it is not in the foreground of the app's terminal, where
  // reading would stop it: its input is empty instead.
  auto child = platform::spawn({"sh", "-c", command}, {Stream::null, Stream::null, Stream::null, place, true});
  if (!child) return fail("Failed to execute command: " + child.error());
  return "命令已在后台启动: " + command;
}

PreparedRun::PreparedRun(std::string script, fs::path log_path, std::string started, Clock clock, UniqueFd log,
                         bool created_log)
    : script_(std::move(script)),
      log_path_(std::move(log_path)),
      started_(std::move(started)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      created_log_(created_log) {}

PreparedRun::~PreparedRun() {
  if (!log_.valid() || !created_log_) return;
  struct stat st {};
  if (::fstat(log_.get(), &st) == 0 && st.st_size == 0) ::unlink(log_path_.c_str());
}

std::uint64_t PreparedRun::log_size() const {
  struct stat st {};
  if (!log_.valid() || ::fstat(log_.get(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

Result<std::string> PreparedRun::start(Hooks hooks, Setup setup) {
  created_log_ = false;  // from here on the log file stays, with whatever got written to it
  if (auto written = write_all(log_.get(), "[" + started_ + "] 开始执行，刷新查看日志\n"); !written)
    return file_error("log file", FileStep::write, written.failure());
  if (auto written = write_all(log_.get(), "[" + started_ + "] 执行命令: " + script_ + "\n"); !written)
    return fail("Failed to write command info to log file: " + written.error());

  std::cout << "[执行命令] 尝试直接执行命令并实时记录日志" << std::endl;
  std::cout << "[执行命令] 执行命令: " << script_ << std::endl;
  using platform::Stream;
  // Its own process group is not in the foreground of the app's terminal, where reading would
  // stop it: its input is empty instead.
  auto child = platform::spawn({"sh", "-c", script_},
                               {Stream::null, Stream::pipe, Stream::pipe, std::move(setup.place), true});
  if (!child) return fail("Failed to execute command: " + child.error());
  if (!child->outputs().out.valid()) return fail("Failed to capture stdout");
  if (!child->outputs().err.valid()) return fail("Failed to capture stderr");
  if (hooks.started) hooks.started(child->pid());
  if (setup.control) setup.control->started(child->pid());

  // A reader for each stream and the exit waiter. The output counts as drained once both
  // readers are done: the last of them lets go of the token.
  auto [output_done, completion] = begin_logged_run();
  auto drained = std::make_shared<OutputToken>(std::move(output_done));
  platform::OutputPipes& outputs = child->outputs();
  start_detached([out = std::move(outputs.out), log_path = log_path_, drained]() mutable {
    copy_output({std::move(out), UniqueFd()}, log_path);
  });
  start_detached([err = std::move(outputs.err), log_path = log_path_, drained = std::move(drained)]() mutable {
    copy_output({UniqueFd(), std::move(err)}, log_path);
  });
  start_detached([child = std::move(child).value(), log_path = log_path_, clock = clock_,
                  completion = std::move(completion), hooks = std::move(hooks),
                  control = std::move(setup.control)]() mutable {
    record_exit(std::move(child), log_path, clock, completion, hooks, control.get());
  });
  log_.reset();
  return "命令已在后台执行并记录日志到: " + log_path_.string();
}

Result<PreparedRun> prepare_logged(const std::string& command_text, const std::string& script,
                                   const std::filesystem::path& log_path, const Clock& clock) {
  const std::string command(trim_white_space_end(command_text));
  std::string started = local_time_text(clock);
  announce(command, false);
  return prepare(std::string(trim_white_space(script)), log_path, std::move(started), clock);
}

Result<std::string> execute_logged(const std::string& command, const std::string& script,
                                   const std::filesystem::path& log_path, const Clock& clock) {
  LOMIRA_TRY(auto prepared, prepare_logged(command, script, log_path, clock));
  return prepared.start();
}

}  // namespace lomira
