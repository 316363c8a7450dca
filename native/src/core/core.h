#pragma once

#include "app/command_table.h"

namespace lomira {

// The resident core: the one process that writes the data directory while it runs (the task
// store, the identity, the logs and run records), runs the scheduler and starts and logs
// every script. The window and the command-line tool are its clients over a local socket.
// It stays while an enabled task waits for its schedule, a run goes on or a client is
// connected, and quits when asked (`lomira --quit`), leaving runs under way running.
//
// The whole program of a core built on `make_commands` (lomira-core, and the test and
// benchmark builds beside their windows):
//   {program}               runs the core; returns its exit status
//   {program} --drain N     reads and discards descriptors 3 … 3+N-1 until each ends, so the
//                           scripts a quitting core leaves running can go on writing
//   {program} --version
int core_main(int argc, char** argv, CommandTable (*make_commands)());

}  // namespace lomira
