#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lomira::platform {

// The arguments this process was started with, its program name first.
std::vector<std::string> own_arguments();
// Whether `argument` is among them (the program name aside).
bool started_with(std::string_view argument);

// The path this process's program was started by (the one given to execve, made absolute
// against the current folder, so ask at start-up). It names the installed program even
// after an update has replaced the file, which /proc/self/exe no longer does.
Result<std::filesystem::path> started_executable();

// Replaces this process with a fresh start of `program` with `arguments` (program name
// first); descriptors other than the standard three are not passed on. Returns only on
// failure, with the system's description.
Status exec_executable(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace lomira::platform
