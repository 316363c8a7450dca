/*
 * On Linux, pipe2 makes both pipe ends close-on-exec in one step, and a file action closes every
 * descriptor from first_closed up in the child.
 */
#include "platform/spawn_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lomira::platform {

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail_errno(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The spawn flags need no change here.
void inherit_only_standard_streams(posix_spawn_file_actions_t* actions, short&, int first_closed) {
  posix_spawn_file_actions_addclosefrom_np(actions, first_closed);
}

}  // namespace lomira::platform
