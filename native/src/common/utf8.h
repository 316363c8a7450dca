#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lomira {

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, overlong
// forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Decodes UTF-8 the way the WHATWG Encoding Standard's decoder does: each maximal
// malformed subpart becomes one U+FFFD. The result is valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0 when none does.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

}  // namespace lomira
