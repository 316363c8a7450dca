#include "core/core_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/strict_json.h"
#include "common/thread_body.h"

namespace lomira {

struct CoreServer::Client {
  UniqueFd fd;
  std::mutex write_mutex;
  std::optional<Hello> hello;  // set by its own thread, read under the server's mutex
  std::atomic<bool> done{false};
  std::thread thread;

  // A client that has gone, or that takes no more for kSendTimeout (a window frozen in a
  // debugger), is dropped: the core never waits on it for long.
  void send(std::string line) {
    std::lock_guard lock(write_mutex);
    if (!write_line(fd.get(), std::move(line))) ::shutdown(fd.get(), SHUT_RDWR);
  }
};

namespace {

constexpr timeval kSendTimeout{5, 0};

// Descriptors of the core are not for the scripts it starts (macOS has no SOCK_CLOEXEC).
int close_on_exec(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// A client's socket: writes to it give up after kSendTimeout, and (on macOS) a client that
// has gone is an error of the write, not SIGPIPE.
void set_client_options(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

Result<UniqueFd> bound_listener(const std::filesystem::path& socket) {
  UniqueFd fd(close_on_exec(::socket(AF_UNIX, SOCK_STREAM, 0)));
  if (!fd.valid()) return fail(std::string("socket: ") + std::strerror(errno), errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  // The caller holds the lock: a socket file left here belongs to a core that died.
  ::unlink(socket.c_str());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail("bind " + socket.string() + ": " + std::strerror(errno), errno);
  if (::listen(fd.get(), 64) != 0) return fail(std::string("listen: ") + std::strerror(errno), errno);
  return fd;
}

// Only the user the core runs as may talk to it: a client can start scripts.
bool same_user(int fd) {
#if defined(SO_PEERCRED)
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::getuid();
#endif
}

}  // namespace

Result<std::unique_ptr<CoreServer>> CoreServer::listen(const std::filesystem::path& socket, Handler& handler) {
  LOMIRA_TRY(auto listener, bound_listener(socket));
  return std::unique_ptr<CoreServer>(new CoreServer(std::move(listener), socket, handler));
}

CoreServer::CoreServer(UniqueFd listener, std::filesystem::path socket, Handler& handler)
    : listener_(std::move(listener)), socket_(std::move(socket)), handler_(handler) {
  int ends[2];
  if (::pipe(ends) == 0) {
    stop_read_ = UniqueFd(close_on_exec(ends[0]));
    stop_write_ = UniqueFd(close_on_exec(ends[1]));
  }
  accept_thread_ = std::thread([this] { run_thread_body("核心连接线程出错", [this] { accept_loop(); }); });
}

CoreServer::~CoreServer() {
  if (stop_write_.valid()) (void)::write(stop_write_.get(), "x", 1);
  if (accept_thread_.joinable()) accept_thread_.join();
  ::unlink(socket_.c_str());
  std::list<std::shared_ptr<Client>> clients;
  {
    std::lock_guard lock(mutex_);
    clients.swap(clients_);
  }
  // Reading ends; an answer being written still goes out whole.
  for (auto& client : clients) ::shutdown(client->fd.get(), SHUT_RD);
  for (auto& client : clients)
    if (client->thread.joinable()) client->thread.join();
}

void CoreServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    if (::poll(fds, stop_read_.valid() ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    UniqueFd fd(close_on_exec(::accept(listener_.get(), nullptr, nullptr)));
    if (!fd.valid()) continue;
    if (!same_user(fd.get())) continue;
    set_client_options(fd.get());
    auto client = std::make_shared<Client>();
    client->fd = std::move(fd);
    std::lock_guard lock(mutex_);
    // Threads of clients that have left are joined here, so they don't pile up.
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->done) {
        if ((*it)->thread.joinable()) (*it)->thread.join();
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
    clients_.push_back(client);
    client->thread = std::thread([this, client] { run_thread_body("核心连接线程出错", [&] { serve(client); }); });
  }
}

void CoreServer::serve(const std::shared_ptr<Client>& client) {
  LineReader lines(client->fd.get());
  while (auto line = lines.next()) message(client, *line);
  ::shutdown(client->fd.get(), SHUT_RDWR);
  client->done = true;
  handler_.clients_changed();
}

void CoreServer::message(const std::shared_ptr<Client>& client, const std::string& line) {
  auto parsed = parse_json_strict(line);
  if (!parsed || !parsed->is_object()) return;
  const Json& message = *parsed;
  if (auto hello = message.find("hello"); hello != message.end() && hello->is_object()) {
    Hello said;
    said.version = hello->value("version", "");
    said.role = role_from_name(hello->value("role", "cli")).value_or(ClientRole::cli);
    said.automated = hello->value("automated", false);
    unsigned other_windows = 0;
    {
      std::lock_guard lock(mutex_);
      for (const auto& other : clients_)
        if (other != client && !other->done && other->hello && other->hello->role == ClientRole::window) ++other_windows;
    }
    // Counted (and sent events) from here on, after the handler has seen it.
    const HelloReply reply = handler_.hello(said, other_windows);
    {
      std::lock_guard lock(mutex_);
      client->hello = said;
    }
    client->send(hello_reply_line(reply));
    handler_.clients_changed();
    return;
  }
  if (message.contains("quit")) {
    client->send(quit_reply_line(handler_.quit()));
    return;
  }
  const auto id = message.find("id");
  const auto command = message.find("command");
  if (id == message.end() || !id->is_number_unsigned() || command == message.end() || !command->is_string()) return;
  const Json args = message.value("args", Json::object());
  handler_.call(command->get<std::string>(), args,
                [client, id = id->get<std::uint64_t>()](CommandResult result) { client->send(answer_line(id, result)); });
}

void CoreServer::publish(std::string_view name, const Json& payload) {
  const std::string line = event_line(name, payload);
  std::list<std::shared_ptr<Client>> windows;
  {
    std::lock_guard lock(mutex_);
    for (const auto& client : clients_)
      if (!client->done && client->hello && client->hello->role == ClientRole::window) windows.push_back(client);
  }
  for (const auto& window : windows) window->send(line);
}

bool CoreServer::send_to_a_window(std::string_view name, const Json& payload) {
  std::shared_ptr<Client> window;
  {
    std::lock_guard lock(mutex_);
    for (const auto& client : clients_)
      if (!client->done && client->hello && client->hello->role == ClientRole::window) {
        window = client;
        break;
      }
  }
  if (!window) return false;
  window->send(event_line(name, payload));
  return true;
}

unsigned CoreServer::windows() const {
  std::lock_guard lock(mutex_);
  unsigned count = 0;
  for (const auto& client : clients_)
    if (!client->done && client->hello && client->hello->role == ClientRole::window) ++count;
  return count;
}

unsigned CoreServer::clients() const {
  std::lock_guard lock(mutex_);
  unsigned count = 0;
  for (const auto& client : clients_) if (!client->done) ++count;
  return count;
}

}  // namespace lomira
