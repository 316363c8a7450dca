#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lomira {

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0 when none does.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

}  // namespace lomira
