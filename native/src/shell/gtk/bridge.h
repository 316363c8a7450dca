#pragma once

namespace lomira::shell::gtk {

struct Runtime;
struct AppWindow;

// The name of the script message handler that carries the bridge.
inline constexpr const char* kBridgeHandler = "lomira";

// Gives a window's pages the page-side script interface and answers their calls: commands
// through the command table, services (dialogs, windows, opener) through the shell. Only
// pages of the application's own origin are answered.
void attach_bridge(Runtime& runtime, AppWindow& window);

}  // namespace lomira::shell::gtk
