#pragma once

#include <memory>
#include <string>

#include "common/json.h"
#include "shell/command_bridge.h"

namespace lomira::shell::gtk {

struct Runtime;
struct AppWindow;

// The shell's own services for pages: dialogs, windows, the opener, and in automation mode
// the test driver's dialog hook. Answers `reply` now or when the service completes.
void handle_service(Runtime& runtime, AppWindow& caller, const std::string& name, const Json& args,
                    std::unique_ptr<Reply> reply);

}  // namespace lomira::shell::gtk
