#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/core_client.h"

namespace lomira {

// The window's connection to the core. Should the core go away while the window is open (it
// crashed, or an older core left for a newer one), the next core is found or started and
// calls made meanwhile wait for it.
class CoreLink {
 public:
  struct Where {
    CoreAddress address;
    Hello hello;
    std::filesystem::path core_program;
    std::filesystem::path core_log;
  };

  static Result<std::shared_ptr<CoreLink>> open(Where where);
  ~CoreLink();
  CoreLink(const CoreLink&) = delete;
  CoreLink& operator=(const CoreLink&) = delete;

  // What the core said to the window's first hello.
  const HelloReply& first_reply() const { return first_reply_; }
  void call(std::string_view command, const Json& args, Answer answer);
  // Where the core's events go; those that came before the first handler wait for it, and an
  // empty handler drops them.
  void on_event(CoreClient::OnEvent handler);
  // Asks the core to quit (from any thread but the main one: it waits for the answer).
  void quit();

 private:
  explicit CoreLink(Where where) : where_(std::move(where)) {}
  void attach(std::unique_ptr<CoreClient> client);
  void reconnect();
  void event(const std::string& name, const Json& payload);

  Where where_;
  HelloReply first_reply_;
  std::mutex mutex_;
  std::unique_ptr<CoreClient> client_;  // none while reconnecting
  std::deque<std::tuple<std::string, Json, Answer>> waiting_;
  CoreClient::OnEvent on_event_;
  bool handler_set_ = false;
  std::deque<std::pair<std::string, Json>> early_events_;
  bool quitting_ = false;
  bool stopping_ = false;
  std::thread reconnecting_;
};

}  // namespace lomira
