#pragma once

#include "app/command_table.h"

namespace lomira {

// Starts the application: the data directory and stores, then the desktop shell with its
// services, the state and the command table, and runs it until the user quits. A fatal
// start-up error ends the process with status 101.
void run();

// The same, with the command table `make_commands` builds (the shell benchmark times the
// first command the page sends).
void run(CommandTable (*make_commands)());

}  // namespace lomira
