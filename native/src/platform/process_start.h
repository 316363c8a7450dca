#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace lomira::platform {

// When the process `pid` started, in a unit of the system's own that only compares equal for
// the same process: a pid reused by a later process gives another value. Nothing when no
// process has that pid.
std::optional<std::uint64_t> process_start_time(pid_t pid);

}  // namespace lomira::platform
