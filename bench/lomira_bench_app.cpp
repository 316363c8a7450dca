// The app as the shell benchmark starts it: the same start-up, shell and pages as `lomira`,
// except that the first command the page sends is timed. It prints
//   first-command <t>   (CLOCK_MONOTONIC, microseconds) when that command reaches the native side.
#include <glib.h>

#include <atomic>
#include <cstdio>
#include <iostream>

#include "app/startup.h"
#include "shell/shell.h"

using namespace lomira;

int main() {
  State state = start_or_exit(Clock::system());
  CommandTable table = build_command_table();
  static std::atomic<bool> seen{false};
  for (const char* name : {"get_user_info", "get_tasks", "get_app_info"}) {
    const Command* original = table.find(name);
    if (!original) continue;
    Command command = *original;
    table.add(name, command.runs, [fn = command.fn](const Json& args, const CommandContext& ctx) {
      if (!seen.exchange(true)) {
        std::printf("first-command %lld\n", static_cast<long long>(g_get_monotonic_time()));
        std::fflush(stdout);
      }
      return fn(args, ctx);
    });
  }

  shell::Shell shell;
  shell.os_information()
      .opener()
      .dialogs()
      .setup([](shell::ShellApp& app) { return app.register_update_installer(app.context().updater); })
      .manage(std::move(state))
      .commands(std::move(table));
  auto context = shell::build_app_context();
  if (!context) {
    std::cerr << context.error() << std::endl;
    return 101;
  }
  if (auto ran = shell.run(std::move(context).value()); !ran) {
    std::cerr << ran.error() << std::endl;
    return 101;
  }
  return 0;
}
