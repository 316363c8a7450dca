/*
 * Turns each message of the core's socket protocol into one compact JSON line, and reads and
 * writes such lines on a socket descriptor. The builders return text without a newline. write_line
 * adds the newline and sends until every byte is out. LineReader buffers reads and hands back one
 * complete line per call.
 */
#include "core/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lomira {

namespace {

// A peer that has gone is an error of the write, not a signal that ends the process (on macOS
// the socket says so itself: SO_NOSIGPIPE).
#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// An indent of -1 puts no newline inside the text, so one message stays one line; the replace
// handler puts U+FFFD in place of invalid UTF-8 instead of throwing.
std::string compact(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string_view role_name(ClientRole role) {
  switch (role) {
    case ClientRole::window: return "window";
    case ClientRole::cli: return "cli";
    case ClientRole::control: return "control";
  }
  // Reached only for a value outside the three enumerators, which is then named as cli.
  return "cli";
}

std::optional<ClientRole> role_from_name(std::string_view name) {
  // The lookup goes through role_name, so both directions share one spelling; an unknown name
  // gives nullopt.
  for (ClientRole role : {ClientRole::window, ClientRole::cli, ClientRole::control})
    if (role_name(role) == name) return role;
  return std::nullopt;
}

std::string hello_line(const Hello& hello) {
  return compact({{"hello", {{"version", hello.version}, {"role", role_name(hello.role)}, {"automated", hello.automated}}}});
}

std::string hello_reply_line(const HelloReply& reply) {
  return compact({{"hello", {{"version", reply.version}, {"raise", reply.raise}, {"hand_over", reply.hand_over}}}});
}

std::string call_line(std::uint64_t id, std::string_view command, const Json& args) {
  return compact({{"id", id}, {"command", command}, {"args", args}});
}

std::string answer_line(std::uint64_t id, const CommandResult& result) {
  // The object is built by hand so that a JsonText result can be spliced in without being parsed
  // again. For example, id 7 with an ok result of [1] gives {"id":7,"ok":[1]}.
  const std::string head = "{\"id\":" + std::to_string(id);
  if (!result) return head + ",\"error\":" + compact(Json(result.error())) + "}";
  // A list the command wrote itself goes on as it is.
  if (const auto* text = std::get_if<JsonText>(&*result)) return head + ",\"ok\":" + text->text + "}";
  return head + ",\"ok\":" + compact(std::get<Json>(*result)) + "}";
}

std::string event_line(std::string_view name, const Json& payload) {
  return compact({{"event", name}, {"payload", payload}});
}

std::string quit_line() { return compact({{"quit", true}}); }

std::string quit_reply_line(unsigned detached) { return compact({{"quit", {{"detached", detached}}}}); }

std::optional<std::string> LineReader::next() {
  while (true) {
    // scanned_ records how far earlier searches got, so the bytes already searched are not
    // searched again after each read.
    const auto end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      scanned_ = 0;
      return line;
    }
    scanned_ = buffer_.size();
    // The limit is checked only when no newline was found, so an over-long line ends the reader
    // with nullopt.
    if (buffer_.size() > kLongestLine) return std::nullopt;
    char chunk[65536];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    // An interrupted read is retried; 0 (end of stream) and other errors end the reader.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

Status write_line(int fd, std::string line) {
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    // send may take only part of the line, so the loop drops what went out and sends the rest.
    const ssize_t put = ::send(fd, rest.data(), rest.size(), kSendFlags);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(std::strerror(errno), errno);
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  return ok();
}

}  // namespace lomira
