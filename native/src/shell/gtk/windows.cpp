/*
 * Creates, finds, focuses and closes the application's windows, each a GTK toplevel holding one
 * WebKit view with its own content manager and bridge token. Windows keeps them in a map by label;
 * a toplevel's destroy signal erases its entry through the label stored on the widget, so the map
 * holds only live windows and the main loop quits once it empties. Signal handlers on each view
 * keep navigation on the page origin, refuse new views and honour close only in automation mode,
 * and Ctrl+Q quits through the shell's quit hook or the main loop.
 */
#include "shell/gtk/windows.h"

#include <cstdio>
#include <random>
#include <vector>

#include "platform/opener.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/runtime.h"
#include "shell/page_origin.h"
#include "shell/window_label.h"

namespace lomira::shell::gtk {

namespace {

// Key under which each toplevel carries a copy of its label for on_destroy.
constexpr const char* kLabelKey = "lomira-window-label";

// 128 random bits as hex.
std::string random_token() {
  // Four draws, each printed as eight zero-padded hex digits, give a 32-character token.
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

// Pages stay on the application's origin. A link the user clicks to a web, mail or
// telephone address goes to the system's handler; every other navigation elsewhere is
// refused, so no other content ever runs in a window that carries the bridge.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Response decisions return FALSE, leaving them to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = uri_text ? uri_text : "";
  // Only plain navigation actions are allowed; a new-window decision for the same page url falls
  // through and is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_page_url(uri) || uri == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Navigation started by script alone, without a click or a gesture, is only refused and never
  // opened; a failure to open is not reported.
  const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                       webkit_navigation_action_is_user_gesture(action);
  if (clicked && is_external_url(uri)) (void)platform::open_with_system_handler(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// New windows come only from the page API, never from window.open or targeted links.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// window.close() from a page is refused. The test driver's Close Window arrives here too and
// is honoured in automation mode; there the page script's own window.close is a no-op.
void on_close(WebKitWebView* view, gpointer data) {
  // `data` is the Runtime given when the handler was connected.
  const auto& runtime = *static_cast<Runtime*>(data);
  if (!runtime.automation) return;
  // Destroying the toplevel runs on_destroy, which removes the window from the map.
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

}  // namespace

AppWindow::~AppWindow() {
  if (content) {
    // Drops every handler on the content manager whose user data is this window, and unregisters
    // the bridge's message handler only when this window had one.
    g_signal_handlers_disconnect_matched(content.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    if (bridge) webkit_user_content_manager_unregister_script_message_handler(content.get(), kBridgeHandler);
  }
}

// Each destroy runs on_destroy, so the map is empty afterwards.
Windows::~Windows() { close_all(); }

AppWindow* Windows::find(const std::string& label) const {
  auto it = open_.find(label);
  return it == open_.end() ? nullptr : it->second.get();
}

std::string Windows::unused_label(const std::string& prefix) const {
  // The first free number from 1: with "test1" and "test2" open, prefix "test" gives "test3".
  for (int n = 1;; ++n) {
    std::string label = prefix + std::to_string(n);
    if (!open_.contains(label)) return label;
  }
}

// Ctrl+Q in any window quits the app: the core too where the shell was told how, else the
// windows.
static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  // Ctrl with q or Q, so Ctrl+Shift+Q counts too; any other key returns FALSE and reaches the
  // view.
  if (!(event->state & GDK_CONTROL_MASK) || (event->keyval != GDK_KEY_q && event->keyval != GDK_KEY_Q)) return FALSE;
  const auto& runtime = *static_cast<Runtime*>(data);
  if (runtime.config.quit_app) runtime.config.quit_app();
  else if (gtk_main_level() > 0) gtk_main_quit();
  return TRUE;
}

// Later windows share the web process of an open one: they load faster and cost less memory.
WebKitWebView* Windows::related_view() const {
  // Prefers "main", else the first window in label order; with none open, create builds the view
  // on the runtime's web context instead.
  if (auto* main = find("main")) return main->view;
  return open_.empty() ? nullptr : open_.begin()->second->view;
}

Result<AppWindow*> Windows::create(const WindowSettings& settings) {
  if (!is_valid_window_label(settings.label))
    return fail("window label `" + settings.label + "` may only hold letters, digits, \"-\", \"/\", \":\" and \"_\"");
  if (open_.contains(settings.label)) return fail("a window labelled `" + settings.label + "` already exists");
  // about:blank is kept as it is; any other url is resolved against the page origin, and the empty
  // result means it is not a page.
  const std::string url = settings.url == "about:blank" ? settings.url : resolve_page_url(settings.url);
  if (url.empty()) return fail("window url `" + settings.url + "` is not a page of the application");
  if (settings.width <= 0 || settings.height <= 0) return fail("window size must be positive");

  auto window = std::make_unique<AppWindow>();
  window->label = settings.label;
  window->content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  // Whether the bridge is attached depends only on the label; every window gets a token
  // regardless.
  window->bridge = window_may_use_bridge(settings.label);
  window->token = random_token();
  // Attached before the view exists, so the content manager is complete before the first page
  // loads.
  if (window->bridge) attach_bridge(runtime_, *window);

  const gboolean automation = runtime_.automation;
  WebKitWebView* related = related_view();
  // A view made with a related view takes that view's web context, so the context is passed only
  // when there is none.
  GtkWidget* view =
      related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                        window->content.get(), "settings", runtime_.settings,
                                        "is-controlled-by-automation", automation, nullptr))
              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime_.web_context,
                                        "user-content-manager", window->content.get(), "settings", runtime_.settings,
                                        "is-controlled-by-automation", automation, nullptr));
  window->view = WEBKIT_WEB_VIEW(view);
  // Handlers get the Runtime, which owns Windows and so outlives every view.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &runtime_);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &runtime_);
  g_signal_connect(view, "close", G_CALLBACK(on_close), &runtime_);

  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->window = GTK_WINDOW(toplevel);
  gtk_window_set_title(window->window, settings.title.c_str());
  gtk_window_set_default_size(window->window, settings.width, settings.height);
  gtk_window_set_resizable(window->window, settings.resizable);
  gtk_window_set_position(window->window, settings.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_container_add(GTK_CONTAINER(toplevel), view);
  // Copied onto the widget and freed with it, because on_destroy is given only the widget.
  g_object_set_data_full(G_OBJECT(toplevel), kLabelKey, g_strdup(settings.label.c_str()), g_free);
  // `this` is the handler data, so Windows must outlive its toplevels; its destructor closes them
  // all.
  g_signal_connect(toplevel, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(on_key_press), &runtime_);

  AppWindow* created = window.get();
  // Stored before the page starts loading, so the window can already be found by its label while
  // the page runs.
  open_.emplace(settings.label, std::move(window));
  webkit_web_view_load_uri(created->view, url.c_str());
  gtk_widget_show_all(toplevel);
  gtk_widget_grab_focus(view);
  return created;
}

Status Windows::focus(const std::string& label) {
  AppWindow* window = find(label);
  if (!window) return fail("no window labelled `" + label + "`");
  // Raises the toplevel, then puts keyboard focus in its view.
  gtk_window_present(window->window);
  gtk_widget_grab_focus(GTK_WIDGET(window->view));
  return ok();
}

void Windows::on_destroy(GtkWidget* widget, gpointer self) {
  auto& windows = *static_cast<Windows*>(self);
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
  // Erasing the entry destroys the AppWindow and with it the window's content manager.
  if (label) windows.open_.erase(label);
  // Quits only after the last window is gone and while a main loop runs.
  if (windows.open_.empty() && gtk_main_level() > 0) gtk_main_quit();
}

void Windows::close_all() {
  // The toplevels are collected first, because each destroy erases from open_ inside on_destroy,
  // which would break iteration over the map.
  std::vector<GtkWidget*> toplevels;
  for (auto& [label, window] : open_) toplevels.push_back(GTK_WIDGET(window->window));
  for (GtkWidget* toplevel : toplevels) gtk_widget_destroy(toplevel);
}

}  // namespace lomira::shell::gtk
