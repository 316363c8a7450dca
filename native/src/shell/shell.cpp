/*
 * Collects the shell's configuration through chained setters that each return the same object,
 * then moves the whole configuration into the platform backend, refusing to start when no command
 * sender was set.
 */
#include "shell/shell.h"

namespace lomira::shell {

Shell& Shell::os_information() {
  config_.os_information = true;
  return *this;
}

Shell& Shell::opener() {
  config_.opener = true;
  return *this;
}

Shell& Shell::dialogs() {
  config_.dialogs = true;
  return *this;
}

Shell& Shell::setup(SetupAction action) {
  config_.setup.push_back(std::move(action));
  return *this;
}

Shell& Shell::commands(SendCommand send) {
  config_.commands = std::move(send);
  return *this;
}

Shell& Shell::quit_app(std::function<void()> quit) {
  config_.quit_app = std::move(quit);
  return *this;
}

Shell& Shell::beside(StartBeside start) {
  config_.beside.push_back(std::move(start));
  return *this;
}

Status Shell::run(AppContext context) {
  if (!config_.commands) return fail("no commands were registered");
  return run_backend(std::move(config_), std::move(context));
}

}  // namespace lomira::shell
