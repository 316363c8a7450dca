#pragma once

// What own_process.cpp asks of the system's own file (own_process_linux.cpp,
// own_process_macos.cpp).
#include <string>

#include "platform/own_process.h"

namespace lomira::platform {

// The path the program was started by, as the system keeps it (maybe relative); empty when
// the system does not know it.
std::string started_program_name();

// Marks every descriptor above the standard three close-on-exec.
void close_descriptors_on_exec();

}  // namespace lomira::platform
