#pragma once

#include <optional>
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

// What the page-side script interface of one window offers.
struct PageApiOptions {
  std::string window_label;
  std::string token;  // the window's bridge secret
  std::optional<OsInformation> os;
  std::string feedback_contact;
  std::string task_user;
  bool dialogs = true;
  bool opener = true;
  bool automation = false;  // adds the test driver's dialog hook; never set outside automation mode
};

// The script injected at document start into every page of a window that may use the bridge:
// the global object `lomira`, the opener's link handling and the replaced alert/confirm.
std::string page_api_script(const PageApiOptions& options);

}  // namespace lomira::shell
