// lomira-core: the resident core of the desktop app (see core/core.h). `lomira` starts it
// when it opens, and `lomira --background` at login; nobody needs to start it by hand.
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "build_settings.h"
#include "core/core.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--drain") return lomira::drain_outputs(std::atoi(argv[2]));
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "lomira-core " << lomira::build::version << std::endl;
    return 0;
  }
  if (argc != 1) {
    std::cerr << "usage: lomira-core (started by lomira; see lomira --help)" << std::endl;
    return 2;
  }
  return lomira::run_core([] { return lomira::build_command_table(); });
}
