/*
 * Keeps one CoreClient to the core and replaces it when it closes. The on_closed handler starts a
 * thread that drops the old client, finds or starts a core again and attaches the new client.
 * Calls made while client_ is empty queue in waiting_. attach replays them, or they are answered
 * with kCoreGone when reconnecting fails or the link is stopping or quitting. Events that arrive
 * before the first on_event handler is set are held in early_events_.
 */
#include "desktop/core_link.h"

#include <iostream>

#include "common/thread_body.h"

namespace lomira {

Result<std::shared_ptr<CoreLink>> CoreLink::open(Where where) {
  LOMIRA_TRY(auto client, connect_or_start_core(where.address, where.hello, where.core_program, where.core_log));
  std::shared_ptr<CoreLink> link(new CoreLink(std::move(where)));
  // The reply is taken once, before attach, so it stays the answer to the first hello and
  // reconnects never change it.
  link->first_reply_ = client->reply();
  link->attach(std::move(client));
  return link;
}

CoreLink::~CoreLink() {
  std::unique_ptr<CoreClient> client;
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set first, so the client's close during its reset starts no reconnect thread.
    stopping_ = true;
    client = std::move(client_);
  }
  // The join happens outside the lock because reconnect takes mutex_ itself.
  if (reconnecting_.joinable()) reconnecting_.join();
  client.reset();
  for (auto& [command, args, answer] : waiting_) answer(fail(kCoreGone));
}

void CoreLink::attach(std::unique_ptr<CoreClient> client) {
  client->on_event([this](const std::string& name, const Json& payload) { event(name, payload); });
  client->on_closed([this] {
    std::lock_guard lock(mutex_);
    if (stopping_ || quitting_) return;
    if (reconnecting_.joinable()) reconnecting_.detach();  // it has finished: it attached the client that went
    reconnecting_ = std::thread([this] { run_thread_body("后台服务重新连接出错", [this] { reconnect(); }); });
  });
  std::deque<std::tuple<std::string, Json, Answer>> waiting;
  {
    std::lock_guard lock(mutex_);
    client_ = std::move(client);
    // Queued calls are swapped out and replayed outside the lock, since call() takes mutex_ again.
    waiting.swap(waiting_);
  }
  for (auto& [command, args, answer] : waiting) call(command, args, std::move(answer));
}

void CoreLink::reconnect() {
  std::unique_ptr<CoreClient> gone;
  {
    std::lock_guard lock(mutex_);
    gone = std::move(client_);
  }
  // The old client is destroyed outside the lock.
  gone.reset();
  std::cout << "[信息] 与后台服务的连接已断开，正在重新连接" << std::endl;
  auto client = connect_or_start_core(where_.address, where_.hello, where_.core_program, where_.core_log);
  if (client) {
    attach(std::move(client).value());
    return;
  }
  std::cerr << "[错误] 无法重新连接后台服务: " << client.error() << std::endl;
  std::deque<std::tuple<std::string, Json, Answer>> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(waiting_);
  }
  for (auto& [command, args, answer] : waiting) answer(fail(kCoreGone));
}

void CoreLink::call(std::string_view command, const Json& args, Answer answer) {
  std::unique_lock lock(mutex_);
  // With no client, a call either waits for the next attach or, once stopping or quitting, is
  // answered at once after unlocking.
  if (!client_) {
    if (stopping_ || quitting_) {
      lock.unlock();
      answer(fail(kCoreGone));
      return;
    }
    waiting_.emplace_back(std::string(command), args, std::move(answer));
    return;
  }
  // The client's own lock orders the call; this one only keeps the client from going meanwhile.
  client_->call(command, args, std::move(answer));
}

void CoreLink::on_event(CoreClient::OnEvent handler) {
  std::deque<std::pair<std::string, Json>> early;
  {
    std::lock_guard lock(mutex_);
    on_event_ = handler;
    // Early events go only to the first handler ever set; if that handler is empty they are
    // dropped.
    if (!handler_set_) early.swap(early_events_);
    handler_set_ = true;
  }
  if (handler)
    for (auto& [name, payload] : early) handler(name, payload);
}

void CoreLink::event(const std::string& name, const Json& payload) {
  CoreClient::OnEvent handler;
  {
    std::lock_guard lock(mutex_);
    // quitting_ is set even before a handler exists, so the close that follows a quit event starts
    // no reconnect.
    if (name == "quit") quitting_ = true;
    // What comes before the windows can take it (a log to open) waits for them.
    if (!handler_set_) {
      early_events_.emplace_back(name, payload);
      return;
    }
    handler = on_event_;
  }
  if (handler) handler(name, payload);
}

// quitting_ is set before the control connection asks, so the window's own connection closing
// afterwards is not reconnected; the quit answer is ignored.
void CoreLink::quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  // A client of its own: the answer is waited for without holding up the window's calls.
  if (auto control = CoreClient::connect(where_.address.socket, {where_.hello.version, ClientRole::control}))
    (void)(*control)->quit();
}

}  // namespace lomira
