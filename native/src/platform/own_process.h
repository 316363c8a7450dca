#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace lomira::platform {

// The arguments this process was started with, its program name first.
std::vector<std::string> own_arguments();

// Replaces this process with a fresh start of its own executable with `arguments`
// (program name first). Returns only on failure, with the system's description.
Status exec_own_executable(const std::vector<std::string>& arguments);

}  // namespace lomira::platform
