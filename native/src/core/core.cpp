#include "core/core.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/run_notifier.h"
#include "app/scheduler_service.h"
#include "app/startup.h"
#include "build_settings.h"
#include "common/worker_pool.h"
#include "core/core_address.h"
#include "core/core_client.h"
#include "core/core_lock.h"
#include "core/core_server.h"
#include "core/tray_thread.h"
#include "exec/live_outputs.h"
#include "exec/log_append.h"
#include "exec/logged_runs.h"
#include "platform/notifications.h"
#include "platform/own_process.h"
#include "platform/process.h"
#include "updater/semver.h"

namespace lomira {

namespace {

// How long the core waits for another to let go of the data directory, and how long it stays
// with nothing to do (a window restarting reconnects well within it).
constexpr auto kLockWait = std::chrono::seconds(15);
constexpr auto kIdleGrace = std::chrono::seconds(5);

void say(const std::string& line) { std::cout << line + "\n" << std::flush; }

// Why the core ends.
enum class Ending { none, idle, quit, hand_over };

bool newer_than(const std::string& version, const std::string& than) {
  const auto a = parse_semver(version);
  const auto b = parse_semver(than);
  return a && b && *a > *b;
}

class Core final : public CoreServer::Handler, public AppEvents, public AppHost {
 public:
  Core(std::shared_ptr<State> state, CommandTable table, std::filesystem::path program)
      : state_(std::move(state)), table_(std::move(table)), program_(std::move(program)) {}

  void start_services(CoreServer& server) {
    server_ = &server;
    notifier_.emplace(state_, *this);
    scheduler_.emplace(state_, *this, platform::watch_wake_events,
                       [this](const std::string& id, const RunRecord& run) {
                         notifier_->run_changed(id, run);
                         changed();
                       });
    notices_ = platform::connect_notifications(build::product_name, [](const std::string&) {});
    tray_ = start_tray_thread(build::product_name, build::product_name,
                              {[this] { show_window(); }, [this] { (void)quit(); }});
  }

  // Waits until the core has nothing to do, or is asked to end; returns why it ends.
  Ending wait_for_end() {
    std::unique_lock lock(mutex_);
    auto idle_since = std::chrono::steady_clock::now();
    unsigned shown_running = 0;
    while (ending_ == Ending::none) {
      changed_.wait_for(lock, std::chrono::seconds(1));
      if (ending_ != Ending::none) break;
      lock.unlock();
      const unsigned running = logged_runs_under_way();
      if (tray_ && running != shown_running) tray_->set_running_count(shown_running = running);
      const bool busy = server_->clients() > 0 || running > 0 || state_->task_manager->lock()->has_enabled_task();
      lock.lock();
      const auto now = std::chrono::steady_clock::now();
      if (busy) idle_since = now;
      else if (now - idle_since >= kIdleGrace) ending_ = Ending::idle;
    }
    return ending_;
  }

  // Ends the services (the scheduler first), leaving runs under way to themselves.
  void stop_services() {
    tray_.reset();
    scheduler_.reset();
    notifier_.reset();
    notices_.reset();
  }

  // Hands the pipes of runs under way to a drainer and ends their logs with why.
  unsigned detach_runs(Ending why) {
    DetachedOutputs detached = detach_live_outputs();
    if (!detached.pipes.empty()) {
      std::vector<int> fds;
      for (const auto& pipe : detached.pipes) fds.push_back(pipe.get());
      const auto drained = platform::spawn_session({program_.string(), "--drain", std::to_string(fds.size())},
                                                   "/dev/null", fds);
      if (!drained) say("[错误] 无法转交运行中任务的输出: " + drained.error());
    }
    const std::string time = local_time_text(Clock::system());
    const std::string reason = why == Ending::hand_over ? "应用已更新并重新启动" : "应用已退出";
    for (const auto& log : detached.logs)
      append_to_log(log, "[" + time + "] " + reason + "，脚本仍在运行，此后的输出不再记入日志\n");
    return static_cast<unsigned>(detached.logs.size());
  }

  HelloReply hello(const Hello& hello, unsigned other_windows) override {
    HelloReply reply{build::version};
    if (newer_than(hello.version, build::version)) {
      // A newer version of the app started: this core leaves it the data directory.
      reply.hand_over = true;
      end(Ending::hand_over);
      return reply;
    }
    if (hello.role == ClientRole::window) {
      say("[信息] 窗口已连接");
      if (!hello.automated && other_windows > 0) {
        server_->publish("raise", Json::object());
        reply.raise = true;
      }
    }
    return reply;
  }

  void call(std::string_view command, const Json& args, Answer answer) override {
    send_(command, args, std::move(answer));
  }

  unsigned quit() override {
    server_->publish("quit", Json::object());
    const unsigned detached = detach_runs(Ending::quit);
    {
      std::lock_guard lock(mutex_);
      detached_ = detached;
    }
    end(Ending::quit);
    return detached;
  }

  unsigned detached() {
    std::lock_guard lock(mutex_);
    return detached_;
  }

  void clients_changed() override {
    const unsigned windows = server_->windows();
    bool tell = false;
    std::optional<std::pair<std::string, std::string>> log_to_open;
    {
      std::lock_guard lock(mutex_);
      tell = windows_ > 0 && windows == 0 && !told_closed_ && ending_ == Ending::none;
      windows_ = windows;
      if (tell) told_closed_ = true;
      if (windows > 0) log_to_open = std::exchange(pending_log_, std::nullopt);
    }
    // The notification's "查看日志" started a window: it opens that log once it has connected.
    if (log_to_open) open_task_log(log_to_open->first, log_to_open->second);
    // The first window to close while the core stays says so, once.
    if (tell && notices_ && (logged_runs_under_way() > 0 || state_->task_manager->lock()->has_enabled_task()))
      notices_->show("core", std::string(build::product_name) + " 仍在后台运行",
                     "定时任务照常执行；完全退出请运行 lomira --quit", "");
    changed();
  }

  void publish(const std::string& name, const Json& payload) override {
    server_->publish(name, payload);
    if (name == "tasks-changed") changed();
  }

  // The tray's "显示窗口": the window comes forward, or opens.
  void show_window() {
    if (server_->windows() > 0) server_->publish("raise", Json::object());
    else start_window();
  }

  void open_task_log(const std::string& task_id, const std::string& task_name) override {
    if (server_->send_to_a_window("open-task-log", {{"id", task_id}, {"name", task_name}})) return;
    // No window is open: one is started, and opens the log when it connects.
    {
      std::lock_guard lock(mutex_);
      pending_log_.emplace(task_id, task_name);
    }
    start_window();
  }

  // Windows restart themselves (an update was installed); the core stays unless a newer
  // version asks it to leave.
  void restart() override { server_->publish("restart", Json::object()); }

 private:
  void end(Ending why) {
    std::lock_guard lock(mutex_);
    if (ending_ == Ending::none) ending_ = why;
    changed_.notify_all();
  }

  void changed() { changed_.notify_all(); }

  void start_window() {
    if (auto started = platform::spawn_session({window_program().string()}, "/dev/null"); !started)
      say("[错误] 无法打开窗口: " + started.error());
  }

  std::filesystem::path window_program() const {
    std::string name = program_.filename().string();
    if (name.size() > 5 && name.ends_with("-core")) name.resize(name.size() - 5);
    return program_.parent_path() / name;
  }

  std::shared_ptr<State> state_;
  CommandTable table_;
  std::filesystem::path program_;
  WorkerPool pool_{std::max(2u, std::thread::hardware_concurrency())};
  // The clients' calls, with this core as their host and its pool for background commands.
  const SendCommand send_ =
      send_to_table(table_, CommandContext{*state_, *this}, [this](std::function<void()> job) { pool_.run(std::move(job)); });
  CoreServer* server_ = nullptr;
  std::optional<RunNotifier> notifier_;
  std::optional<SchedulerService> scheduler_;
  std::unique_ptr<platform::Notifications> notices_;
  std::unique_ptr<platform::Tray> tray_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Ending ending_ = Ending::none;
  unsigned windows_ = 0;
  bool told_closed_ = false;
  unsigned detached_ = 0;
  std::optional<std::pair<std::string, std::string>> pending_log_;
};

// Waits for the data directory's lock; none when another core holds it and answers.
std::optional<CoreLock> take_lock(const CoreAddress& address) {
  const auto given_up = std::chrono::steady_clock::now() + kLockWait;
  while (std::chrono::steady_clock::now() < given_up) {
    if (auto lock = CoreLock::try_take(address.lock)) return lock;
    // Another core answers: this one isn't needed, unless that one is older and leaving.
    if (auto other = CoreClient::connect(address.socket, {build::version, ClientRole::control});
        other && !(*other)->reply().hand_over)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace

static int run_core(CommandTable (*make_commands)()) {
  // A client that goes away is an error of the write, never a signal that ends the core.
  ::signal(SIGPIPE, SIG_IGN);
  auto data_dir = app_data_dir();
  if (!data_dir) exit_fatal(data_dir.error());
  auto address = core_address(*data_dir);
  if (!address) exit_fatal(address.error());
  if (auto made = prepare_core_dir(*address); !made) exit_fatal("Failed to create the core's folder: " + made.error());
  auto lock = take_lock(*address);
  if (!lock) {
    say("[信息] 后台服务已在运行");
    return 0;
  }
  const auto program = platform::started_executable();
  if (!program) exit_fatal("cannot find the core's own program: " + program.error());

  auto state = std::make_shared<State>(start_or_exit(Clock::system()));
  // The core is the one process that records runs for long: it keeps each task's records to
  // their cap before it starts any.
  state->run_history->trim(state->task_manager->lock()->task_ids());

  Core core(state, make_commands(), *program);
  auto server = CoreServer::listen(address->socket, core);
  if (!server) exit_fatal("cannot listen on " + address->socket.string() + ": " + server.error());
  core.start_services(**server);
  say("[信息] 后台服务已启动: " + address->socket.string());

  const Ending ending = core.wait_for_end();
  core.stop_services();
  unsigned detached = core.detached();
  if (ending == Ending::hand_over) detached = core.detach_runs(ending);
  // Clients are let go of after the answers being written (the quit's) have gone out.
  server->reset();
  if (ending == Ending::idle) say("[信息] 没有定时任务、运行中的任务或窗口，后台服务退出");
  else say("[信息] 后台服务退出，" + std::to_string(detached) + " 个运行中的任务继续在后台运行（不再记录日志）");
  // Runs under way were handed over above; their threads are not waited for.
  std::_Exit(0);
}

static int drain_outputs(int count) {
  std::vector<pollfd> fds;
  for (int i = 0; i < count; ++i) fds.push_back({3 + i, POLLIN, 0});
  int open = count;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    for (auto& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      if (::read(fd.fd, buffer, sizeof buffer) <= 0) {
        ::close(fd.fd);
        fd.fd = -1;
        --open;
      }
    }
  }
  return 0;
}

int core_main(int argc, char** argv, CommandTable (*make_commands)()) {
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  if (argc == 3 && std::string_view(argv[1]) == "--drain") return drain_outputs(std::atoi(argv[2]));
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << program << ' ' << build::version << std::endl;
    return 0;
  }
  if (argc != 1) {
    std::cerr << "usage: " << program << " (started by lomira; see lomira --help)" << std::endl;
    return 2;
  }
  return run_core(make_commands);
}

}  // namespace lomira
