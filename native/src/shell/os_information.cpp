/*
 * Fills the OS facts from the build target, with the kernel release from uname; the executable
 * extension stays empty.
 */
#include "shell/os_information.h"

#include <sys/utsname.h>

#include "platform/target.h"

namespace lomira::shell {

OsInformation os_information() {
  OsInformation os{platform::target_os(), platform::target_os(), "unix", platform::target_arch(), "", ""};
  struct utsname name {};
  if (::uname(&name) == 0) os.version = name.release;
  return os;
}

}  // namespace lomira::shell
