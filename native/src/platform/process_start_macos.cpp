#include <sys/sysctl.h>

#include "platform/process_start.h"

namespace lomira::platform {

// The kernel's start time of the process, in microseconds since the epoch.
std::optional<std::uint64_t> process_start_time(pid_t pid) {
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  struct kinfo_proc info {};
  size_t size = sizeof info;
  if (::sysctl(mib, 4, &info, &size, nullptr, 0) != 0 || size == 0) return std::nullopt;
  const auto& started = info.kp_proc.p_starttime;
  return static_cast<std::uint64_t>(started.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(started.tv_usec);
}

}  // namespace lomira::platform
