/*
 * Sends a bounded HTTP GET through libcurl's easy interface and follows redirects in its own loop.
 * A process-wide atomic flag, set by stop_http_requests, is checked before each request and by the
 * progress callback during transfers, so setting it aborts transfers already running. A write
 * callback collects the body into the response up to a byte cap. Each hop is given the remaining
 * share of the total time and is refused if it would drop from HTTPS to HTTP. A failure before any
 * status line is returned as an error; a failure after one is kept as body_error on the response.
 */
#include "updater/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "updater/url_text.h"

namespace lomira {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { ::curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { ::curl_url_cleanup(u); }
};

constexpr long kMaxRedirects = 10;

std::atomic<bool> stopping{false};

// libcurl's global set-up is done once, before the first request of any thread.
bool curl_ready() {
  // The function-local static runs the global init once, with initialisation safe across threads.
  // A failed init is remembered, so every later request fails too.
  static const bool ready = ::curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// The body of one response, cut off at the limit.
struct BodySink {
  std::string* body;
  std::uint64_t max_bytes;
  bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* sink_data) {
  auto& sink = *static_cast<BodySink*>(sink_data);
  const std::size_t n = size * count;
  // The size is checked before appending, so the body never exceeds max_bytes. Returning the error
  // code makes libcurl abort with a write error, and too_large lets the caller tell that error
  // apart from others.
  if (sink.body->size() + n > sink.max_bytes) {
    sink.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  sink.body->append(data, n);
  return n;
}

// A non-zero return aborts the transfer. libcurl calls this only because CURLOPT_NOPROGRESS is set
// to 0 below.
int check_stop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return stopping.load() ? 1 : 0; }

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

void stop_http_requests() { stopping.store(true); }

Result<HttpResponse> http_get(std::string_view url, const HttpLimits& limits) {
  if (!curl_ready()) return fail("the HTTP client could not be initialised");
  if (stopping.load()) return fail("the application is ending");

  std::unique_ptr<CURLU, UrlDeleter> parsed(::curl_url());
  std::unique_ptr<CURL, EasyDeleter> easy(::curl_easy_init());
  if (!parsed || !easy) return fail("out of memory");

  const std::string encoded = encode_url_text(url);
  if (CURLUcode rc = ::curl_url_set(parsed.get(), CURLUPART_URL, encoded.c_str(), 0); rc != CURLUE_OK)
    return fail(std::string("invalid URL: ") + ::curl_url_strerror(rc));

  HttpResponse response;
  BodySink sink{&response.body, limits.max_body_bytes};
  char error_buffer[CURL_ERROR_SIZE] = "";
  CURL* c = easy.get();
  ::curl_easy_setopt(c, CURLOPT_CURLU, parsed.get());
  ::curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // Worker threads: no signals for name-lookup time-outs.
  ::curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Addresses come from the server's replies: only web protocols.
  ::curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  ::curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  ::curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  ::curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(limits.low_speed_time.count())));
  ::curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  ::curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  ::curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  ::curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  ::curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_stop);
  if (!limits.ca_file.empty()) ::curl_easy_setopt(c, CURLOPT_CAINFO, limits.ca_file.c_str());

  // Redirects are followed here rather than by libcurl, so that each hop can be checked: once
  // the conversation is encrypted, it never continues in plain text.
  const auto started = std::chrono::steady_clock::now();
  bool encrypted = false;
  // `hops` counts the redirects already followed. With kMaxRedirects at 10, the first ten
  // redirects are followed and an eleventh redirect response fails.
  for (long hops = 0;; ++hops) {
    char* scheme = nullptr;
    // If the scheme can't be read, this hop is not checked and `encrypted` keeps its value.
    if (::curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
      const bool https = std::string_view(scheme) == "https";
      ::curl_free(scheme);
      if (encrypted && !https) return fail("refused a redirect from HTTPS to plain HTTP");
      encrypted = encrypted || https;
    }
    if (limits.total_timeout.count() > 0) {
      // Example: a 30000 ms limit with 12000 ms spent on earlier hops leaves this hop 18000 ms.
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (spent >= limits.total_timeout) return fail("the request took longer than allowed");
      ::curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>((limits.total_timeout - spent).count()));
    }
    // State from an earlier hop is reset, so a redirect's body, size flag or error text never
    // carries into the final response.
    response.body.clear();
    sink.too_large = false;
    error_buffer[0] = '\0';

    const CURLcode rc = ::curl_easy_perform(c);
    // The status is cleared first, so 0 reliably means that no status line arrived.
    response.status = 0;
    ::curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (rc != CURLE_OK) {
      std::string text = sink.too_large || rc == CURLE_FILESIZE_EXCEEDED
                             ? "the reply is larger than " + std::to_string(limits.max_body_bytes) + " bytes"
                         : error_buffer[0] ? error_buffer
                                           : ::curl_easy_strerror(rc);
      // Without a status nothing came back, so the call fails. With one, the status is returned
      // and the body may be partial.
      if (response.status == 0) return fail(std::move(text));
      response.body_error = std::move(text);
      return response;
    }
    char* location = nullptr;
    // Any status that is not a redirect, or a redirect libcurl gave no target for, ends the loop
    // with this response.
    if (!is_redirect(response.status) || ::curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        !location)
      return response;
    if (hops == kMaxRedirects) return fail("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    // libcurl has made the address absolute; it is parsed like the first.
    if (CURLUcode urc = ::curl_url_set(parsed.get(), CURLUPART_URL, location, 0); urc != CURLUE_OK)
      return fail(std::string("invalid redirect URL: ") + ::curl_url_strerror(urc));
    ::curl_easy_setopt(c, CURLOPT_CURLU, parsed.get());
  }
}

}  // namespace lomira
