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

Shell& Shell::manage(State state) {
  config_.state = std::move(state);
  return *this;
}

Shell& Shell::commands(CommandTable table) {
  config_.commands = std::move(table);
  return *this;
}

Status Shell::run(AppContext context) {
  if (!config_.state) return fail("no application state was registered");
  if (!config_.commands) return fail("no command table was registered");
  return run_backend(std::move(config_), std::move(context));
}

}  // namespace lomira::shell
