#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace lomira {

// Parses one JSON text (white space around it allowed, nothing else) and refuses
// objects that hold a key twice ("duplicate field `key`") and a NUL byte anywhere.
Result<Json> parse_json_strict(std::string_view text);

// How a JSON value is named in "invalid type: {found}, expected {expected}".
std::string describe_json_value(const Json& value);

// Typed field readers used by the record readers. Each error text names the problem
// the way the reader reports it everywhere ("missing field `user`", "invalid type: …").
Result<std::string> read_text(const Json& value);
Result<bool> read_flag(const Json& value);
Result<std::uint32_t> read_count(const Json& value);

// Writes records compactly (indent < 0) or indented by `indent` spaces; strings are
// UTF-8 with only the JSON escapes that are required, lower-case \u00xx.
// Fails with the serializer's text for strings that are not valid UTF-8.
Result<std::string> dump_json(const Json& value, int indent);

}  // namespace lomira
