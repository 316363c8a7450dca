// The process itself on Linux: its arguments from /proc, its start path from the auxiliary
// vector.
#include "platform/own_process_target.h"

#include <sys/auxv.h>
#include <unistd.h>


#include "common/files.h"

namespace lomira::platform {

std::vector<std::string> own_arguments() {
  std::vector<std::string> arguments;
  auto text = read_whole_file("/proc/self/cmdline");
  if (!text) return arguments;
  std::string current;
  for (char c : *text) {
    if (c == '\0') {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

std::string started_program_name() {
  const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  return name == nullptr ? std::string() : std::string(name);
}

void close_descriptors_on_exec() { ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); }

}  // namespace lomira::platform
