#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_events.h"
#include "app/command_table.h"
#include "common/result.h"
#include "shell/app_context.h"

namespace lomira::shell {

// The running shell as its set-up action sees it.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  virtual const AppContext& context() const = 0;
  // Registers the shell's update installer with its settings.
  virtual Status register_update_installer(const UpdaterSettings& settings) = 0;
};

using SetupAction = std::function<Status(ShellApp&)>;

// Something that runs beside the windows for as long as the shell runs (the scheduler):
// started once the pages can be sent events, let go of before the windows close.
using StartBeside = std::function<std::shared_ptr<void>(AppEvents&)>;

// What the shell is configured with before it runs.
struct ShellConfig {
  bool os_information = false;
  bool opener = false;
  bool dialogs = false;
  std::vector<SetupAction> setup;
  std::optional<AppCommands> commands;
  std::vector<StartBeside> beside;
};

// The desktop shell: native windows showing the embedded pages, the command bridge to the
// commands (with the shell as their AppHost), and the page-side services. Services are registered in the order they
// are called; `run` opens the configured window and processes events until the
// application quits.
class Shell {
 public:
  Shell& os_information();
  Shell& opener();
  Shell& dialogs();
  // Runs once while the shell initialises; a failure is discarded.
  Shell& setup(SetupAction action);
  Shell& commands(AppCommands commands);
  Shell& beside(StartBeside start);

  // Returns when the application has quit; fails when the shell can't start or fails while
  // running. Started with --automation, the shell waits for a WebDriver session instead of
  // opening its window itself.
  Status run(AppContext context);

 private:
  ShellConfig config_;
};

// The backend behind Shell::run (GTK + WebKitGTK here).
Status run_backend(ShellConfig config, AppContext context);

}  // namespace lomira::shell
