#include "desktop/run.h"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "app/run_notifier.h"
#include "app/scheduler_service.h"
#include "app/startup.h"
#include "shell/shell.h"

namespace lomira {

namespace {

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
  const int err = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->result.emplace(shell::build_app_context());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (err != 0) exit_fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace

void run() {
  run([] { return build_command_table(); });
}

void run(CommandTable (*make_commands)()) {
  State state = start_or_exit(Clock::system());

  // The app is the one process that records runs for long: it keeps each task's records to
  // their cap before it starts any.
  state.run_history->trim(state.task_manager->lock()->task_ids());
  auto shared_state = std::make_shared<State>(std::move(state));
  shell::Shell shell;
  shell.os_information()
      .opener()
      .dialogs()
      .setup([](shell::ShellApp& app) { return app.register_update_installer(app.context().updater); })
      .commands({make_commands(), shared_state})
      .beside([shared_state](AppEvents& events) -> std::shared_ptr<void> {
        // The scheduler goes first (it feeds the notifier), then the notifier.
        struct Services {
          RunNotifier notifier;
          SchedulerService scheduler;
          Services(const std::shared_ptr<State>& state, AppEvents& to)
              : notifier(state, to),
                scheduler(state, to, platform::watch_wake_events,
                          [this](const std::string& id, const RunRecord& run) { notifier.run_changed(id, run); }) {}
        };
        return std::make_shared<Services>(shared_state, events);
      });

  auto context = build_context_on_large_stack();
  if (!context) {
    std::cerr << "Failed to create the application context: " << context.error() << std::endl;
    std::exit(kFatalExitStatus);
  }

  if (auto ran = shell.run(std::move(context).value()); !ran) exit_fatal("error while running application: " + ran.error());
}

}  // namespace lomira
