// The core of the app as the shell benchmark starts it (lomira_bench_app-core, beside the
// window lomira_bench_app): `lomira-core` except that the first command the page sends is
// timed. It prints, to the core's log,
//   first-command <t>   (CLOCK_MONOTONIC, microseconds) when that command reaches the core.
#include <time.h>

#include <atomic>
#include <cstdio>

#include "app/command_table.h"
#include "core/core.h"

using namespace lomira;

static long long monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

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
        std::printf("first-command %lld\n", monotonic_us());
        std::fflush(stdout);
      }
      return fn(args, ctx);
    });
  }
  return table;
}

int main(int argc, char** argv) { return core_main(argc, argv, timed_command_table); }
