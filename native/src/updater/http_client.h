#pragma once

#include <chrono>
#include <cstdint>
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

// How long a request may wait and how much it may read, so that a server that stalls,
// trickles or sends without end can't hold a worker thread (or the application's exit).
struct HttpLimits {
  std::chrono::milliseconds connect_timeout;
  // The transfer is given up when less than `low_speed_bytes` a second arrive, on average,
  // over `low_speed_time` (whole seconds, at least one).
  long low_speed_bytes;
  std::chrono::seconds low_speed_time;
  // The whole request, from name lookup to the last byte; zero: no bound beyond the others.
  std::chrono::milliseconds total_timeout;
  std::uint64_t max_body_bytes;
  // A certificate file trusted instead of the system's (a test server's own); empty: the system's.
  std::string ca_file = {};
};

// Sends a GET for `url` (plain text, encoded by encode_url_text and then parsed by the URL
// rules) within `limits`, with no headers of our own. HTTP and HTTPS only; redirects are
// followed, but never from HTTPS to plain HTTP. The error means no response arrived: the URL
// was refused, or the name lookup, connection, TLS or transfer failed before a status line.
// A body larger than the limit, or cut off by a time-out, is a body_error. Texts are libcurl's,
// but for the size limit's.
Result<HttpResponse> http_get(std::string_view url, const HttpLimits& limits);

// Makes every request under way give up at once, and every later one fail: called when the
// application ends, so that no transfer keeps it waiting for its worker threads.
void stop_http_requests();

}  // namespace lomira
