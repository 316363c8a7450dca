#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lomira::platform {

// What the tray's menu does. Called on the thread that runs GLib's default main context.
struct TrayActions {
  std::function<void()> show_window;
  std::function<void()> quit;
};

// The app's item in the desktop's tray, with its menu: "显示窗口", "运行中的任务：N" (not
// clickable), "退出"; a click on the item itself shows the window as well.
class Tray {
 public:
  virtual ~Tray() = default;
  // Any thread; the menu shows the new count once the default main context runs.
  virtual void set_running_count(unsigned count) = 0;
};

// Puts the item on the desktop's tray: a StatusNotifierItem on the session bus, registered
// with the StatusNotifierWatcher when there is one, and again whenever one appears. With no
// session bus or no watcher nothing is shown and nothing fails.
//
// The item lives on GLib's default main context, because libdbusmenu-glib (which serves the
// menu) queues its events and updates there and exports the menu on the process's shared
// session-bus connection: start and destroy the tray on the thread that runs that context
// (the process's main loop), which must run for the tray to answer.
std::unique_ptr<Tray> start_tray(const std::string& icon_name, const std::string& title, TrayActions actions);

}  // namespace lomira::platform
