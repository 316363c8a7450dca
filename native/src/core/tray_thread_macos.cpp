#include "core/tray_thread.h"

namespace lomira {

// No menu-bar item is built on macOS yet; the window offers everything the tray would.
std::unique_ptr<platform::Tray> start_tray_thread(const std::string&, const std::string&, platform::TrayActions) {
  return nullptr;
}

}  // namespace lomira
