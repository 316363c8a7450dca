#pragma once
// What the fuzz targets share: the input as text, a check that stops the run (libFuzzer
// then saves the input) when a property does not hold, and the rule every reader keeps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lomira::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// Whether a reader took the input; a refusal must say why.
template <class Read>
bool accepted(const Read& read) {
  if (!read.ok()) check(!read.error().empty(), "a refusal says why");
  return read.ok();
}

}  // namespace lomira::fuzz
