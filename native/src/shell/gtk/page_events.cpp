#include "shell/gtk/page_events.h"

#include "shell/gtk/main_thread.h"
#include "shell/gtk/runtime.h"
#include "shell/page_origin.h"

namespace lomira::shell::gtk {
namespace {

std::string json_string(const std::string& text) {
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
  return "window.__lomiraEvent && window.__lomiraEvent(" + json_string(token) + "," + json_string(name) + "," +
         json_string(payload_text) + ");";
}

PageEvents::PageEvents(Runtime& runtime) : target_(std::make_shared<Target>(Target{&runtime})) {}

PageEvents::~PageEvents() { target_->runtime = nullptr; }

void PageEvents::publish(const std::string& name, const Json& payload) {
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  post_to_main_thread([target = target_, name, text = std::move(text)] {
    if (target->runtime) deliver(*target->runtime, name, text);
  });
}

}  // namespace lomira::shell::gtk
