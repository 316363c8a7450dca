#pragma once

#include <string>

#include "app/state.h"
#include "common/clock.h"

namespace lomira {

inline constexpr int kFatalExitStatus = 101;

// Writes a fatal start-up message to standard error and ends the process with status 101.
[[noreturn]] void exit_fatal(const std::string& message);

// Prepares the data directory and `logs`, loads the task store, creates and refreshes the
// identity store, prints the identity and publishes it as the LOMIRA_* environment
// variables that every script started later inherits. Fatal errors end the process.
State start_or_exit(const Clock& clock);

}  // namespace lomira
