#pragma once

#include <memory>
#include <string>

#include "platform/tray.h"

namespace lomira {

// The tray item on a thread of its own that runs GLib's default main context, which the item
// needs (its menu is served there) and nothing else in the core uses. Its actions are called
// on that thread. None where no tray item is built (macOS, for now: everything the tray
// offers is in the window too).
std::unique_ptr<platform::Tray> start_tray_thread(const std::string& icon_name, const std::string& title,
                                                  platform::TrayActions actions);

}  // namespace lomira
