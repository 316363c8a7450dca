#pragma once

#include <string_view>

namespace lomira {

// Trimming of Unicode White_Space characters (ASCII blanks and line ends, NEL, NBSP,
// the U+2000 spaces, line and paragraph separators, ideographic space) from UTF-8 text.
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace lomira
