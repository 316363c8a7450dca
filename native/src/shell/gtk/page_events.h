#pragma once

#include <memory>
#include <string>

#include "app/app_events.h"

namespace lomira::shell::gtk {

struct Runtime;

// Delivers events to the open pages: on the main thread, to every window that carries the
// bridge and shows one of the application's own pages, and to nothing else.
class PageEvents final : public AppEvents {
 public:
  explicit PageEvents(Runtime& runtime);
  // Main thread. Events still queued are dropped from here on.
  ~PageEvents() override;
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  void publish(const std::string& name, const Json& payload) override;
  void open_task_log(const std::string& task_id, const std::string& task_name) override;

 private:
  struct Target {
    Runtime* runtime;  // main thread only; null once the events are closed
  };
  std::shared_ptr<Target> target_;
};

// A log window's address for a task id, the id percent-encoded.
std::string task_log_url(const std::string& task_id);

// The script that hands one event to a page's bridge; every part is written as a JSON
// string, so no event text can become script.
std::string page_event_script(const std::string& token, const std::string& name, const std::string& payload_text);

}  // namespace lomira::shell::gtk
