/*
 * Turns the JSON text a page sends over the bridge into a BridgeRequest, and wraps results or
 * errors in the JSON answers the page script unwraps.
 */
#include "shell/bridge_message.h"

#include "common/strict_json.h"

namespace lomira::shell {

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
  // Parsed with exceptions off: bad text gives a discarded value, not a throw.
  Json message = Json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail("malformed bridge message");
  auto kind = message.find("kind");
  auto name = message.find("name");
  if (kind == message.end() || !kind->is_string() || name == message.end() || !name->is_string())
    return fail("malformed bridge message");
  BridgeRequest request;
  // Only "command" and "service" are accepted kinds; any other string fails like malformed text.
  if (*kind == "command")
    request.kind = BridgeRequest::Kind::command;
  else if (*kind == "service")
    request.kind = BridgeRequest::Kind::service;
  else
    return fail("malformed bridge message");
  request.name = name->get<std::string>();
  auto token = message.find("token");
  // A missing or non-string token leaves the token empty instead of failing.
  if (token != message.end() && token->is_string()) request.token = token->get<std::string>();
  auto args = message.find("args");
  // Absent or null args become an empty object; any other value is kept as sent.
  request.args = args == message.end() || args->is_null() ? Json::object() : std::move(*args);
  return request;
}

std::string answer_ok(const Json& result) {
  auto text = dump_json(result, -1);
  // A result that can't be dumped becomes an error answer with the dump's error text.
  return text ? answer_ok(JsonText{std::move(text).value()}) : answer_error(text.error());
}

std::string answer_ok(const JsonText& result) {
  std::string out;
  // 7 is the six characters of {"ok": plus the closing brace.
  out.reserve(result.text.size() + 7);
  out += "{\"ok\":";
  out += result.text;
  out += '}';
  return out;
}

std::string answer_error(std::string_view error_text) {
  Json answer = Json::object();
  answer["error"] = std::string(error_text);
  // An error text is shown as it is; bytes that are not UTF-8 must not lose the whole answer.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lomira::shell
