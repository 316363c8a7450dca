#pragma once

#include <memory>
#include <string>

#include <functional>

#include "shell/shell.h"

namespace lomira::shell::gtk {

struct Runtime;

// Delivers events to the open pages: on the main thread, to every window that carries the
// bridge and shows one of the application's own pages, and to nothing else. Brings the main
// window forward, closes the windows or restarts the shell when the core says so.
class PageEvents final : public ShellControl {
 public:
  PageEvents(Runtime& runtime, std::function<void()> restart);
  // Main thread. Events still queued are dropped from here on.
  ~PageEvents() override;
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  void publish(const std::string& name, const Json& payload) override;
  void open_task_log(const std::string& task_id, const std::string& task_name) override;
  void raise() override;
  void quit() override;
  void restart() override;

 private:
  struct Target {
    Runtime* runtime;  // main thread only; null once the events are closed
  };
  std::shared_ptr<Target> target_;
  std::function<void()> restart_;
};

// A log window's address for a task id, the id percent-encoded.
std::string task_log_url(const std::string& task_id);

// The script that hands one event to a page's bridge; every part is written as a JSON
// string, so no event text can become script.
std::string page_event_script(const std::string& token, const std::string& name, const std::string& payload_text);

}  // namespace lomira::shell::gtk
