/*
 * Entry point of the app. Arguments are read left to right: --help, -h or --version prints and
 * exits with 0. --background or --quit hands its name without the dashes to run_control and
 * returns that result. Any other argument except --automation exits with 2. When no argument ends
 * the loop, run starts the app and main returns 0.
 */
#include <iostream>
#include <string_view>

#include "build_settings.h"
#include "desktop/run.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: lomira [--background | --quit | --help | --version]\n"
    "\n"
    "Opens the lomira task list: shell-script tasks run at once (in a terminal window, or in the\n"
    "background with their output logged), on a schedule, stopped with their stop script, moved\n"
    "between machines as JSON files. Needs a graphical session.\n"
    "\n"
    "The tasks, the logs and the installation's identity are kept in $XDG_DATA_HOME/lomira, or\n"
    "~/.local/share/lomira when XDG_DATA_HOME is not set.\n"
    "\n"
    "The app's core (lomira-core) runs the scripts and the schedule; it goes on with the window\n"
    "closed while a task is switched on or a script runs.\n"
    "\n"
    "  --background   start the core alone, without a window (for starting at login)\n"
    "  --quit         end the window and the core; scripts still running go on, unlogged\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --automation   let a WebDriver session (WebKitWebDriver) drive the app, for tests\n"
    "\n"
    "lomira-cli runs the app's commands from a shell; see lomira-cli --help.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (argument == "--version") {
      std::cout << lomira::build::product_name << ' ' << lomira::build::version << '\n';
      return 0;
    }
    // For example, "--quit" passes "quit". Arguments after it are never looked at, even an unknown
    // one.
    if (argument == "--background" || argument == "--quit") return lomira::run_control(argument.substr(2));
    // --automation only passes this check; main calls run the same way with or without it.
    if (argument != "--automation") {
      std::cerr << "lomira: unknown argument " << argument << " (see lomira --help)\n";
      return 2;
    }
  }
  lomira::run();
  return 0;
}
