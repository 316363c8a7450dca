#pragma once

#include <string>

#include "common/result.h"

namespace lomira::platform {

// Hands a web address or a file to the system's default handler (`xdg-open` on Linux,
// `open` on macOS) without waiting for it.
Status open_with_system_handler(const std::string& target);

// The name of the system's opener program.
const char* system_opener();

}  // namespace lomira::platform
