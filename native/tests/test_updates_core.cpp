// lomira-test-updates-core: the core of lomira-test-updates, the desktop app as the
// end-to-end update tests start it. It is `lomira-core` in every way except its update
// settings, which come from the environment, so that each test can point it at a loopback
// server on a free port and at a key pair it made for the run:
//   LOMIRA_TEST_UPDATE_CHECK_URL   the update-check base URL
//   LOMIRA_TEST_UPDATE_PUBKEY      base64 of the minisign public-key file to trust
// This executable is never installed; the product reads nothing from the environment.
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "core/core.h"

namespace {

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) lomira::exit_fatal(std::string(name) + " is not set");
  return value;
}

lomira::CommandTable test_update_command_table() {
  return lomira::build_command_table(
      {required_env("LOMIRA_TEST_UPDATE_CHECK_URL"), required_env("LOMIRA_TEST_UPDATE_PUBKEY")});
}

}  // namespace

int main(int argc, char** argv) { return lomira::core_main(argc, argv, test_update_command_table); }
