#pragma once

#include <optional>
#include <string>

#include "shell/os_information.h"

namespace lomira::shell {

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
