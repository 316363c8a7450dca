// lomira-core: the resident core of the desktop app (see core/core.h). `lomira` starts it
// when it opens, and `lomira --background` at login; nobody needs to start it by hand.
#include "core/core.h"

int main(int argc, char** argv) {
  return lomira::core_main(argc, argv, [] { return lomira::build_command_table(); });
}
