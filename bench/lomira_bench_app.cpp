// The app as the shell benchmark starts it: the same start-up, shell and pages as `lomira`,
// except that the first command the page sends is timed. It prints
//   first-command <t>   (CLOCK_MONOTONIC, microseconds) when that command reaches the native side.
#include <glib.h>

#include <atomic>
#include <cstdio>

#include "desktop/run.h"

using namespace lomira;

// The app's own command table, with the first of the page's start-up commands timed.
static CommandTable timed_command_table() {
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
  return table;
}

int main() {
  run(timed_command_table);
  return 0;
}
