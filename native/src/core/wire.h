#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "common/files.h"
#include "common/json.h"
#include "common/result.h"

namespace lomira {

// What the core and its clients say to each other over the socket: one JSON object a line.
//   client: {"hello":{"version":"1.4.0","role":"window"}}    core: {"hello":{"version":"1.4.0","raise":false,"hand_over":false}}
//   client: {"id":7,"command":"get_tasks","args":{}}         core: {"id":7,"ok":[…]} or {"id":7,"error":"text"}
//   core:   {"event":"run","payload":{…}}                      (to windows)
//   client: {"quit":true}                                      core: {"quit":{"detached":2}}
// A client says hello first; the command names, arguments, results and error texts are the
// command table's, as the page's bridge has them.

// Who connects: a window gets events and is the one window of the app; the command-line tool
// only calls; a control connection (`lomira --quit`) only asks the core to quit.
enum class ClientRole { window, cli, control };
std::string_view role_name(ClientRole role);
std::optional<ClientRole> role_from_name(std::string_view name);

struct Hello {
  std::string version;
  ClientRole role = ClientRole::cli;
  // A window driven by a test session is never raised in another's place.
  bool automated = false;
};
// The core's answer: `raise` tells a second window that the first was brought forward instead;
// `hand_over` tells a newer client that this older core is leaving (it quits after answering).
struct HelloReply {
  std::string version;
  bool raise = false;
  bool hand_over = false;
};

std::string hello_line(const Hello& hello);
std::string hello_reply_line(const HelloReply& reply);
std::string call_line(std::uint64_t id, std::string_view command, const Json& args);
std::string answer_line(std::uint64_t id, const CommandResult& result);
std::string event_line(std::string_view name, const Json& payload);
std::string quit_line();
std::string quit_reply_line(unsigned detached);

// The longest line either side reads (an import's file travels in one).
inline constexpr std::size_t kLongestLine = 256u << 20;

// Reads a socket one line at a time.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its newline; none at the end of the stream, on an error or past
  // kLongestLine.
  std::optional<std::string> next();

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

// Writes one whole line; the socket's error on failure (the peer has gone).
Status write_line(int fd, std::string line);

}  // namespace lomira
