#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lomira {

// What came back for a request: the status, and the body or why it could not be read whole.
struct HttpResponse {
  long status = 0;
  std::string body;
  std::optional<std::string> body_error;
};

// Sends a GET for `url` (plain text, encoded by encode_url_text and then parsed by the URL
// rules) with the client's defaults: no headers or time-outs of our own. HTTP and HTTPS only;
// redirects are followed. The error means no response arrived: the URL was refused, or the
// name lookup, connection, TLS or transfer failed before a status line. The text is libcurl's.
Result<HttpResponse> http_get(std::string_view url);

}  // namespace lomira
