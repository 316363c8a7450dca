#pragma once

#include <spawn.h>

#include "common/files.h"
#include "common/result.h"

// The two steps of starting a child that differ between systems: a pipe whose ends no other
// child inherits, and a child that gets no descriptor of the app's but its standard streams.
namespace lomira::platform {

struct Pipe {
  UniqueFd read, write;
};

// A pipe with both ends close-on-exec; the error is the system's description.
Result<Pipe> make_pipe();

// Adds to a child's start what closes every descriptor from `first_closed` (3: all above the
// standard streams) on in it. Called after the file actions for the descriptors it keeps are
// added; `flags` are the spawn attributes' flags.
void inherit_only_standard_streams(posix_spawn_file_actions_t* actions, short& flags, int first_closed = 3);

}  // namespace lomira::platform
