#pragma once

#include "app/command_table.h"

namespace lomira {

// The resident core: the one process that writes the data directory while it runs (the task
// store, the identity, the logs and run records), runs the scheduler and starts and logs
// every script. The window and the command-line tool are its clients over a local socket.
// It stays while an enabled task waits for its schedule, a run goes on or a client is
// connected, and quits when asked (`lomira --quit`), leaving runs under way running.
// Returns the process's exit status.
int run_core(CommandTable (*make_commands)());

// `lomira-core --drain N`: reads and discards descriptors 3 … 3+N-1 until each ends, so the
// scripts a quitting core leaves running can go on writing their output.
int drain_outputs(int count);

}  // namespace lomira
