/*
 * Turns app-side events into work on the main thread. publish, raise, quit and open_task_log each
 * post a job that captures the shared Target, never the PageEvents itself. The destructor clears
 * Target's runtime pointer, so jobs that run after it do nothing. An event reaches a page through
 * a script that calls window.__lomiraEvent with the window's token. Only windows that have a
 * bridge and show an application page receive it.
 */
#include "shell/gtk/page_events.h"

#include <cctype>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/runtime.h"
#include "shell/page_origin.h"

namespace lomira::shell::gtk {
namespace {

std::string json_string(const std::string& text) {
  // With replace, invalid UTF-8 becomes the replacement character instead of throwing, and the
  // result is a quoted, escaped literal usable in JS.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void deliver(Runtime& runtime, const std::string& name, const std::string& payload_text) {
  runtime.windows.each([&](AppWindow& window) {
    if (!window.bridge) return;
    const char* uri = webkit_web_view_get_uri(window.view);
    if (!uri || !is_page_url(uri)) return;
    const std::string script = page_event_script(window.token, name, payload_text);
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace

std::string page_event_script(const std::string& token, const std::string& name, const std::string& payload_text) {
  // The guard makes the script a no-op on a page without the API. The payload is already JSON text
  // and is passed as one string argument.
  return "window.__lomiraEvent && window.__lomiraEvent(" + json_string(token) + "," + json_string(name) + "," +
         json_string(payload_text) + ");";
}

std::string task_log_url(const std::string& task_id) {
  // Percent-encodes every byte outside the unreserved set. Example: "a b/1" becomes
  // "log-viewer.html?taskId=a%20b%2F1".
  static const char* const kHex = "0123456789ABCDEF";
  std::string url = "log-viewer.html?taskId=";
  for (const char byte : task_id) {
    // The cast to unsigned keeps bytes above 127 from reaching isalnum or the shifts as negative
    // values.
    const auto c = static_cast<unsigned char>(byte);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

// The window the list's "日志" button opens, made the same way.
void PageEvents::open_task_log(const std::string& task_id, const std::string& task_name) {
  post_to_main_thread([target = target_, task_id, task_name] {
    if (!target->runtime) return;
    Windows& windows = target->runtime->windows;
    // One log window per task: the label is derived from the id, so a second request only focuses
    // the existing window.
    const std::string label = "log-" + task_id;
    if (windows.find(label)) {
      (void)windows.focus(label);
      return;
    }
    WindowSettings settings;
    settings.label = label;
    settings.url = task_log_url(task_id);
    settings.title = "日志 - " + task_name;
    settings.width = 800;
    settings.height = 600;
    settings.resizable = true;
    settings.centered = true;
    (void)windows.create(settings);
  });
}

PageEvents::PageEvents(Runtime& runtime, std::function<void()> restart)
    : target_(std::make_shared<Target>(Target{&runtime})), restart_(std::move(restart)) {}

void PageEvents::raise() {
  post_to_main_thread([target = target_] {
    if (target->runtime) (void)target->runtime->windows.focus(target->runtime->context.main_window.label);
  });
}

void PageEvents::quit() {
  post_to_main_thread([target = target_] {
    // Quits only while a GTK loop is running and only before PageEvents is destroyed.
    if (target->runtime && gtk_main_level() > 0) gtk_main_quit();
  });
}

void PageEvents::restart() { restart_(); }

PageEvents::~PageEvents() { target_->runtime = nullptr; }

void PageEvents::publish(const std::string& name, const Json& payload) {
  // The payload is serialised on the calling thread, so the posted job carries only strings.
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  post_to_main_thread([target = target_, name, text = std::move(text)] {
    if (target->runtime) deliver(*target->runtime, name, text);
  });
}

}  // namespace lomira::shell::gtk
