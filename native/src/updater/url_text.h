#pragma once

#include <string>
#include <string_view>

namespace lomira {

// Prepares a URL written as plain text for sending, the way the WHATWG URL rules read it:
// tabs and newlines are dropped, leading and trailing control characters and spaces are
// trimmed, and in the path, query and fragment every character that may not stand there
// literally (a space, a control character, a byte outside ASCII, and per part a few signs
// such as " < > ') is percent-encoded. Everything else, existing %-escapes included, stays
// as written. So "?t=2025-03-01 09:05:07" goes out as "?t=2025-03-01%2009:05:07".
std::string encode_url_text(std::string_view text);

}  // namespace lomira
