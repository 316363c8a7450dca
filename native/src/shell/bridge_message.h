#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace lomira::shell {

// What a page sends over the bridge, as JSON text:
//   {"kind": "command" | "service", "name": "...", "args": {...}, "token": "..."}
// Commands are the application's command table; services are the shell's own (dialogs,
// windows, opener). The token is the window's secret, known only to the script the shell
// injects into the window's top frame: frames of other origins inside a page can reach the
// message handler but can't know it.
struct BridgeRequest {
  enum class Kind { command, service } kind;
  std::string name;
  Json args;
  std::string token;
};

Result<BridgeRequest> parse_bridge_request(std::string_view text);

// The answer the page script unwraps, as JSON text: {"ok": result} or {"error": "text"}.
std::string answer_ok(const Json& result);
// A result the command wrote as compact JSON text itself, taken as it is.
std::string answer_ok(const JsonText& result);
std::string answer_error(std::string_view error_text);

}  // namespace lomira::shell
