#include "updater/http_client.h"

#include <curl/curl.h>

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

// libcurl's global set-up is done once, before the first request of any thread.
bool curl_ready() {
  static const bool ready = ::curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

}  // namespace

Result<HttpResponse> http_get(std::string_view url) {
  if (!curl_ready()) return fail("the HTTP client could not be initialised");

  std::unique_ptr<CURLU, UrlDeleter> parsed(::curl_url());
  std::unique_ptr<CURL, EasyDeleter> easy(::curl_easy_init());
  if (!parsed || !easy) return fail("out of memory");

  const std::string encoded = encode_url_text(url);
  if (CURLUcode rc = ::curl_url_set(parsed.get(), CURLUPART_URL, encoded.c_str(), 0); rc != CURLUE_OK)
    return fail(std::string("invalid URL: ") + ::curl_url_strerror(rc));

  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = "";
  CURL* c = easy.get();
  ::curl_easy_setopt(c, CURLOPT_CURLU, parsed.get());
  ::curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // Worker threads: no signals for name-lookup time-outs.
  ::curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Addresses come from the server's replies: only web protocols, also after a redirect.
  ::curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  ::curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  ::curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  ::curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  ::curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  ::curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);

  const CURLcode rc = ::curl_easy_perform(c);
  ::curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  if (rc != CURLE_OK) {
    std::string text = error_buffer[0] ? error_buffer : ::curl_easy_strerror(rc);
    if (response.status == 0) return fail(std::move(text));
    response.body_error = std::move(text);
  }
  return response;
}

}  // namespace lomira
