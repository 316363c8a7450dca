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

// What runs beside the windows (the connection to the core) may do with them; any thread.
class ShellControl : public AppEvents {
 public:
  // Brings the main window to the front.
  virtual void raise() = 0;
  // Closes every window: the shell's run returns.
  virtual void quit() = 0;
  // Ends the shell and starts the program again, from the path it was started by.
  virtual void restart() = 0;
};

// Something that runs beside the windows for as long as the shell runs (the core's events):
// started once the pages can be sent events, let go of before the windows close.
using StartBeside = std::function<std::shared_ptr<void>(ShellControl&)>;

// What the shell is configured with before it runs.
struct ShellConfig {
  bool os_information = false;
  bool opener = false;
  bool dialogs = false;
  std::vector<SetupAction> setup;
  SendCommand commands;
  std::vector<StartBeside> beside;
  // What Ctrl+Q does: quits the whole app (the core too); without it, the windows close.
  std::function<void()> quit_app;
};

// The desktop shell: native windows showing the embedded pages, the command bridge to the
// commands, and the page-side services. Services are registered in the order they
// are called; `run` opens the configured window and processes events until the
// application quits.
class Shell {
 public:
  Shell& os_information();
  Shell& opener();
  Shell& dialogs();
  // Runs once while the shell initialises; a failure is discarded.
  Shell& setup(SetupAction action);
  Shell& commands(SendCommand send);
  Shell& beside(StartBeside start);
  Shell& quit_app(std::function<void()> quit);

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
