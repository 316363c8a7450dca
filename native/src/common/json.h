#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace lomira {
// Keys keep the order they were written in, so records come out in declaration order.
using Json = nlohmann::ordered_json;

// JSON text a producer wrote itself, compact, handed on without being parsed again.
struct JsonText {
  std::string text;
};

// Whether any of the eight bytes at `p` is one a JSON string can't hold as it is: a control
// character, '"' or '\\'. Runs of text without one are passed over eight bytes at a time.
inline bool has_json_special_byte(const char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
  return ((w - ones * 0x20) & ~w & high) | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'));
}

}  // namespace lomira
