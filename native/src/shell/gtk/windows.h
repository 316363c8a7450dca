#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "common/result.h"
#include "shell/app_context.h"
#include "shell/gtk/gobject_ptr.h"

namespace lomira::shell::gtk {

struct Runtime;

// One native window showing one web view.
struct AppWindow {
  std::string label;
  GtkWindow* window = nullptr;     // owned by GTK until destroyed
  WebKitWebView* view = nullptr;   // owned by the window
  GObjectPtr<WebKitUserContentManager> content;  // this window's own, so messages name their window
  bool bridge = false;
  std::string token;  // the bridge secret of this window's pages
  ~AppWindow();
};

// The open windows by label. A window's page may use the bridge when its label allows it;
// its view refuses every navigation away from the application's origin, and script may not
// close it (only the test driver may, in automation mode). The application quits when the
// last window is closed.
class Windows {
 public:
  explicit Windows(Runtime& runtime) : runtime_(runtime) {}
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  Result<AppWindow*> create(const WindowSettings& settings);
  AppWindow* find(const std::string& label) const;
  // Every open window, in label order.
  template <class F>
  void each(F&& visit) const {
    for (const auto& [label, window] : open_) visit(*window);
  }
  Status focus(const std::string& label);
  // A label for a window the test driver opens.
  std::string unused_label(const std::string& prefix) const;
  void close_all();

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  WebKitWebView* related_view() const;

  Runtime& runtime_;
  std::map<std::string, std::unique_ptr<AppWindow>> open_;
};

}  // namespace lomira::shell::gtk
