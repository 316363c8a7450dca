#pragma once

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/files.h"
#include "core/wire.h"

namespace lomira {

// The core's socket: accepts the user's own clients (checked by the peer's user id), reads
// each one's lines on a thread of its own and hands them to the Handler; answers and events
// go back through it. Any thread may publish.
class CoreServer {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    // A client said hello; `other_windows` counts the windows connected before it.
    virtual HelloReply hello(const Hello& hello, unsigned other_windows) = 0;
    // A command of the table; `answer` is called exactly once, from any thread.
    virtual void call(std::string_view command, const Json& args, Answer answer) = 0;
    // A client asked the app to quit; returns the runs left running detached.
    virtual unsigned quit() = 0;
    // A client came or went.
    virtual void clients_changed() = 0;
  };

  // Listens on `socket` (a stale socket file of a core that died is replaced: the caller holds
  // the core's lock).
  static Result<std::unique_ptr<CoreServer>> listen(const std::filesystem::path& socket, Handler& handler);
  // Stops listening, disconnects every client and waits for their threads.
  ~CoreServer();
  CoreServer(const CoreServer&) = delete;
  CoreServer& operator=(const CoreServer&) = delete;

  // An event to every window.
  void publish(std::string_view name, const Json& payload);
  // An event to one window, the first that connected; false when none is connected.
  bool send_to_a_window(std::string_view name, const Json& payload);
  unsigned windows() const;
  unsigned clients() const;

 private:
  struct Client;
  CoreServer(UniqueFd listener, std::filesystem::path socket, Handler& handler);
  void accept_loop();
  void serve(const std::shared_ptr<Client>& client);
  void message(const std::shared_ptr<Client>& client, const std::string& line);

  UniqueFd listener_;
  UniqueFd stop_read_, stop_write_;  // wakes the accept loop when the server stops
  std::filesystem::path socket_;
  Handler& handler_;
  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Client>> clients_;
  std::list<std::thread> finished_;  // threads of clients that left, joined by the next to leave or at the end
  std::thread accept_thread_;
};

}  // namespace lomira
