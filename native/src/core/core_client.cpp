/*
 * Client side of the core's line protocol. connect sends the hello and reads its reply on the
 * calling thread, then hands the same LineReader to a reader thread that routes every later line
 * through take. Calls get increasing ids and wait in pending_ until a line with their id answers
 * them. Events are queued until a handler is set, and quit waits on a promise. mutex_ guards the
 * shared state, while write_mutex_ keeps whole lines from interleaving on the socket. When the
 * connection ends, close_pending answers every waiting call with kCoreGone and marks the client
 * closed.
 */
#include "core/core_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/strict_json.h"
#include "common/thread_body.h"
#include "platform/process.h"

namespace lomira {

namespace {

// Together these give about 750 connection attempts (15 s at 20 ms) before connect_or_start_core
// gives up.
constexpr auto kStartWait = std::chrono::seconds(15);
constexpr auto kRetryEvery = std::chrono::milliseconds(20);

Result<UniqueFd> connected_socket(const std::filesystem::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (!fd.valid()) return fail(std::strerror(errno), errno);
  ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // strncpy stays inside sun_path; paths from core_address already fit with their NUL.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(std::strerror(errno), errno);
  return fd;
}

// The core writes an answer as {"id":N,"ok":…}: the value is passed on as the text it is,
// never parsed here (a long task list goes straight to the page).
std::optional<std::pair<std::uint64_t, JsonText>> plain_answer(const std::string& line) {
  // Only lines shaped exactly like {"id":N,"ok":VALUE} match here: {"id":12,"ok":[1,2]} yields 12
  // and the text [1,2]. Anything else returns none, and take parses it as full JSON.
  constexpr std::string_view head = "{\"id\":";
  // The prefix comparison fails first on an empty line, so back() is only reached on a non-empty
  // one.
  if (line.compare(0, head.size(), head) != 0 || line.back() != '}') return std::nullopt;
  std::size_t at = head.size();
  std::uint64_t id = 0;
  const std::size_t digits_from = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') id = id * 10 + static_cast<unsigned>(line[at++] - '0');
  constexpr std::string_view ok = ",\"ok\":";
  // An id with no digits, or digits not followed by ,"ok":, falls back to the full parse.
  if (at == digits_from || line.compare(at, ok.size(), ok) != 0) return std::nullopt;
  at += ok.size();
  // The value runs from just after "ok": up to, but not including, the closing brace.
  return std::pair{id, JsonText{line.substr(at, line.size() - at - 1)}};
}

}  // namespace

Result<std::unique_ptr<CoreClient>> CoreClient::connect(const std::filesystem::path& socket, const Hello& hello) {
  LOMIRA_TRY(auto fd, connected_socket(socket));
  LOMIRA_TRY_STATUS(write_line(fd.get(), hello_line(hello)));
  // This LineReader reads the hello before any reader thread exists, and is then moved into that
  // thread rather than a new one being made on the socket.
  LineReader lines(fd.get());
  const auto line = lines.next();
  if (!line) return fail("the core closed the connection");
  auto parsed = parse_json_strict(*line);
  if (!parsed || !parsed->is_object() || !parsed->contains("hello") || !(*parsed)["hello"].is_object())
    return fail("the core answered something else than hello");
  const Json& said = (*parsed)["hello"];
  // Missing fields default to an empty version and false flags.
  HelloReply reply{said.value("version", ""), said.value("raise", false), said.value("hand_over", false)};
  return std::unique_ptr<CoreClient>(new CoreClient(std::move(fd), std::move(reply), std::move(lines)));
}

CoreClient::CoreClient(UniqueFd fd, HelloReply reply, LineReader lines) : fd_(std::move(fd)), reply_(std::move(reply)) {
  reader_ = std::thread([this, lines = std::move(lines)]() mutable {
    run_thread_body("后台服务连接线程出错", [&] { read_loop(std::move(lines)); });
  });
}

CoreClient::~CoreClient() {
  {
    // closing_ is set first, so read_loop, seeing the connection end, does not fire on_closed for
    // a disconnect made from this side.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  ::shutdown(fd_.get(), SHUT_RDWR);
  // The shutdown above wakes the reader's blocking read, so this join returns.
  if (reader_.joinable()) reader_.join();
  // Once read_loop has already answered the waiting calls, this finds nothing left.
  close_pending();
}

void CoreClient::read_loop(LineReader lines) {
  while (auto line = lines.next()) take(*line);
  // The connection ended: waiting calls are answered first, then on_closed runs outside the lock
  // unless this side is disconnecting.
  close_pending();
  std::function<void()> closed;
  {
    std::lock_guard lock(mutex_);
    if (!closing_) closed = on_closed_;
  }
  if (closed) closed();
}

void CoreClient::take(const std::string& line) {
  if (auto answer = plain_answer(line)) {
    Answer reply;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(answer->first);
      // An id not waiting (already answered, or never sent) is dropped.
      if (it == pending_.end()) return;
      reply = std::move(it->second);
      pending_.erase(it);
    }
    // The answer is called after the lock is released, so it may itself call call() without
    // deadlocking on mutex_.
    reply(CommandResult(std::move(answer->second)));
    return;
  }
  auto parsed = parse_json_strict(line);
  if (!parsed || !parsed->is_object()) return;
  const Json& message = *parsed;
  // For answers not in the fast form, an "error" string makes a failure; otherwise the "ok" value,
  // or null when absent, is the result.
  if (auto id = message.find("id"); id != message.end() && id->is_number_unsigned()) {
    Answer reply;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id->get<std::uint64_t>());
      if (it == pending_.end()) return;
      reply = std::move(it->second);
      pending_.erase(it);
    }
    const auto error = message.find("error");
    reply(error != message.end() && error->is_string() ? CommandResult(fail(error->get<std::string>()))
                                                       : CommandResult(message.value("ok", Json())));
    return;
  }
  if (auto event = message.find("event"); event != message.end() && event->is_string()) {
    OnEvent handler;
    {
      std::lock_guard lock(mutex_);
      // Until on_event sets a handler, events queue in arrival order.
      if (!on_event_) {
        early_events_.emplace_back(event->get<std::string>(), message.value("payload", Json()));
        return;
      }
      handler = on_event_;
    }
    handler(event->get<std::string>(), message.value("payload", Json()));
    return;
  }
  if (auto quit = message.find("quit"); quit != message.end() && quit->is_object()) {
    std::lock_guard lock(mutex_);
    // Only a quit() in progress has a promise; a quit reply with no waiter is ignored, and a
    // missing detached count reads as 0.
    if (quit_answer_) {
      quit_answer_->set_value(quit->value("detached", 0u));
      quit_answer_.reset();
    }
  }
}

void CoreClient::close_pending() {
  std::map<std::uint64_t, Answer> pending;
  {
    std::lock_guard lock(mutex_);
    // From here on, call() answers kCoreGone at once and quit() returns 0 without writing.
    closed_ = true;
    pending.swap(pending_);
    if (quit_answer_) {
      // The core ending before it answers is the quit done.
      quit_answer_->set_value(0u);
      quit_answer_.reset();
    }
  }
  for (auto& [id, answer] : pending) answer(fail(kCoreGone));
}

void CoreClient::call(std::string_view command, const Json& args, Answer answer) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      answer(fail(kCoreGone));
      return;
    }
    // The call is registered before its line is written, so an answer arriving at once on the
    // reader thread finds it.
    id = next_id_++;
    pending_.emplace(id, std::move(answer));
  }
  std::string line = call_line(id, command, args);
  // Only write_mutex_ is held while writing, so mutex_ stays free for the reader thread.
  std::lock_guard write(write_mutex_);
  // A failed write is the connection going; the reader answers the call with kCoreGone.
  if (!write_line(fd_.get(), std::move(line))) ::shutdown(fd_.get(), SHUT_RDWR);
}

void CoreClient::on_event(OnEvent handler) {
  std::deque<std::pair<std::string, Json>> early;
  {
    std::lock_guard lock(mutex_);
    on_event_ = handler;
    early.swap(early_events_);
  }
  // Queued events are replayed outside the lock, oldest first, on the caller's thread.
  for (auto& [name, payload] : early) handler(name, payload);
}

void CoreClient::on_closed(std::function<void()> closed) {
  bool already;
  {
    std::lock_guard lock(mutex_);
    on_closed_ = closed;
    already = closed_ && !closing_;
  }
  // When the core is already gone, the handler runs right here on the caller's thread.
  if (already && closed) closed();
}

Result<unsigned> CoreClient::quit() {
  std::future<Result<unsigned>> answered;
  {
    std::lock_guard lock(mutex_);
    // A client whose core is gone counts as a quit done with no detached runs.
    if (closed_) return 0u;
    quit_answer_.emplace();
    answered = quit_answer_->get_future();
  }
  {
    std::lock_guard write(write_mutex_);
    if (!write_line(fd_.get(), quit_line())) return 0u;
  }
  // Blocks until take (on the quit reply) or close_pending (on the connection's end) sets the
  // promise.
  return answered.get();
}

Result<std::unique_ptr<CoreClient>> connect_or_start_core(const CoreAddress& address, const Hello& hello,
                                                          const std::filesystem::path& core_program,
                                                          const std::filesystem::path& core_log) {
  const auto given_up = std::chrono::steady_clock::now() + kStartWait;
  bool started = false;
  std::string last_error;
  while (std::chrono::steady_clock::now() < given_up) {
    auto client = CoreClient::connect(address.socket, hello);
    // A core that says hand_over is leaving; any other answer comes from this version's core and
    // is returned.
    if (client && !(*client)->reply().hand_over) return client;
    if (client) {
      // An older core is leaving: wait until it has, then start this version's.
      client->reset();
      // Clearing started spawns another core on this same pass. A failed connect keeps the earlier
      // spawn and only waits.
      started = false;
    } else {
      // Only the latest failure is kept; it stays empty if every answer was a hand-over.
      last_error = client.error();
    }
    if (!started) {
      LOMIRA_TRY_STATUS(prepare_core_dir(address));
      auto pid = platform::spawn_session({core_program.string()}, core_log);
      if (!pid) return fail("cannot start " + core_program.string() + ": " + pid.error());
      started = true;
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
  return fail("the core did not answer on " + address.socket.string() + " (" + last_error + "); see " +
              core_log.string());
}

Result<std::filesystem::path> core_program_beside(const std::filesystem::path& program) {
  if (program.empty()) return fail("no program path");
  // /opt/app/lomira gives /opt/app/lomira-core; a bare lomira gives the relative lomira-core.
  return program.parent_path() / (program.filename().string() + "-core");
}

}  // namespace lomira
