#pragma once

#include <string>

namespace lomira::shell {

// Facts about the operating system that pages may read.
struct OsInformation {
  std::string type;      // "linux", "macos"
  std::string platform;  // same as type
  std::string family;    // "unix"
  std::string arch;      // "x86_64", "aarch64"
  std::string version;   // kernel or system release
  std::string exe_extension;
};

OsInformation os_information();

}  // namespace lomira::shell
