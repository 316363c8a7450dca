/*
 * Starts the desktop app as a client of a separate core process. find_core resolves the data
 * directory, socket address and core program, exiting on any failure. run opens a CoreLink and
 * returns early when the core raised an existing window. Otherwise it routes the shell's commands,
 * quit request and events through the link, builds the app context on a large-stack thread and
 * runs the shell. run_control covers the background and quit modes.
 */
#include "desktop/run.h"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "app/startup.h"
#include "build_settings.h"
#include "core/core_address.h"
#include "desktop/core_link.h"
#include "platform/dirs.h"
#include "platform/own_process.h"
#include "shell/shell.h"

namespace lomira {

namespace {

// 8 * 1024 * 1024 = 8388608 bytes.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
Result<shell::AppContext> build_context_on_large_stack() {
  struct Job {
    std::optional<Result<shell::AppContext>> result;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the function pointer pthread_create needs; job
  // stays valid because the thread is joined before this frame returns.
  const int err = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->result.emplace(shell::build_app_context());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // On failure the process exits before any join is attempted.
  if (err != 0) exit_fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  // The thread fills result before pthread_join returns.
  return std::move(*job.result);
}

// Where this program's core is: its data directory's address and the program beside this one.
struct CorePlace {
  std::filesystem::path data_dir;
  CoreAddress address;
  std::filesystem::path core_program;
};

CorePlace find_core() {
  auto data_dir = app_data_dir();
  if (!data_dir) exit_fatal(data_dir.error());
  auto address = core_address(*data_dir);
  if (!address) exit_fatal(address.error());
  auto program = platform::started_executable();
  if (!program) exit_fatal("cannot find the app's own program: " + program.error());
  auto core_program = core_program_beside(*program);
  if (!core_program) exit_fatal(core_program.error());
  // The data directory is created only after every path has been resolved.
  if (auto made = platform::create_directories(*data_dir); !made)
    exit_fatal("Failed to create app data directory: " + made.error());
  return {*data_dir, *address, *core_program};
}

}  // namespace

int run_control(std::string_view what) {
  const CorePlace place = find_core();
  const Hello hello{build::version, ClientRole::control};
  if (what == "background") {
    // The background mode may start the core, logging to core.log in the data directory.
    auto core = connect_or_start_core(place.address, hello, place.core_program, place.data_dir / "core.log");
    if (!core) {
      std::cerr << "cannot start the app's core: " << core.error() << std::endl;
      return 1;
    }
    std::cout << "[信息] 后台服务已在运行" << std::endl;
    return 0;
  }
  // The quit mode only connects and never starts a core, so with none running it reports that and
  // exits with 0.
  auto core = CoreClient::connect(place.address.socket, hello);
  if (!core) {
    std::cout << "[信息] 后台服务未在运行" << std::endl;
    return 0;
  }
  auto detached = (*core)->quit();
  // A failed quit request prints 0 detached tasks.
  std::cout << "[信息] 已退出；" << (detached ? *detached : 0u) << " 个运行中的任务继续运行，不再记录日志" << std::endl;
  return 0;
}

void run() {
  const bool automated = platform::started_with("--automation");
  const CorePlace place = find_core();
  auto link = CoreLink::open({place.address, {build::version, ClientRole::window, automated}, place.core_program,
                              place.data_dir / "core.log"});
  if (!link) exit_fatal("cannot reach the app's core: " + link.error());
  std::shared_ptr<CoreLink> core = std::move(link).value();
  // Another window of the same data was brought forward instead, so this process shows nothing.
  if (core->first_reply().raise) {
    std::cout << "[信息] 窗口已打开，已将其带到前面" << std::endl;
    return;
  }

  shell::Shell shell;
  shell.os_information()
      .opener()
      .dialogs()
      .setup([](shell::ShellApp& app) { return app.register_update_installer(app.context().updater); })
      .commands([core](std::string_view name, const Json& args, Answer answer) {
        core->call(name, args, std::move(answer));
      })
      .quit_app([core] { std::thread([core] { core->quit(); }).detach(); })
      .beside([core](shell::ShellControl& control) -> std::shared_ptr<void> {
        // control is captured by reference; the deleter returned below clears the handler, so no
        // event reaches control after it is let go of.
        core->on_event([&control](const std::string& name, const Json& payload) {
          if (name == "raise") control.raise();
          else if (name == "quit") control.quit();
          else if (name == "restart") control.restart();
          else if (name == "open-task-log" && payload.is_object())
            control.open_task_log(payload.value("id", ""), payload.value("name", ""));
          else control.publish(name, payload);
        });
        // Let go of before the windows: no event reaches them after.
        return std::shared_ptr<void>(nullptr, [core](void*) { core->on_event({}); });
      });

  // A failure here exits with kFatalExitStatus after printing the error.
  auto context = build_context_on_large_stack();
  if (!context) {
    std::cerr << "Failed to create the application context: " << context.error() << std::endl;
    std::exit(kFatalExitStatus);
  }

  if (auto ran = shell.run(std::move(context).value()); !ran) exit_fatal("error while running application: " + ran.error());
}

}  // namespace lomira
