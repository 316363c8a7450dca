#pragma once

#include <string>
#include <string_view>

namespace lomira {

// Decodes UTF-8 the way the WHATWG Encoding Standard's decoder does: each maximal
// malformed subpart becomes one U+FFFD. The result is valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace lomira
