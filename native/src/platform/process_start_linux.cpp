#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_start.h"

namespace lomira::platform {

// Field 22 of /proc/{pid}/stat: clock ticks from boot to the process's start. The command
// name (field 2) may hold spaces and parentheses, so fields are counted after its last ')'.
std::optional<std::uint64_t> process_start_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  for (int n = 3; n <= 22; ++n)
    if (!(fields >> field)) return std::nullopt;
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
  if (!end || *end != '\0') return std::nullopt;
  return ticks;
}

}  // namespace lomira::platform
