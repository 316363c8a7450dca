#include "platform/spawn_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lomira::platform {

// macOS has no pipe2: the ends are marked close-on-exec right after. Children are started
// with POSIX_SPAWN_CLOEXEC_DEFAULT, so a child started in between inherits neither end.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) return fail_errno(errno);
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (int fd : fds)
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return fail_errno(errno);
  return pipe;
}

// POSIX_SPAWN_CLOEXEC_DEFAULT closes every descriptor the file actions do not name, so the
// descriptors kept are named: inheriting one that a dup2 or open then replaces is harmless.
void inherit_only_standard_streams(posix_spawn_file_actions_t* actions, short& flags, int first_closed) {
  for (int fd = 0; fd < first_closed; ++fd) posix_spawn_file_actions_addinherit_np(actions, fd);
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
}

}  // namespace lomira::platform
