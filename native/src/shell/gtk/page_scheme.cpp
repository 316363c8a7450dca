#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/page_origin.h"

namespace lomira::shell::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
            const std::string& content_type) {
  // The stream owns the body's bytes through GBytes.
  auto text = std::make_unique<std::string>(std::move(body));
  const gsize size = text->size();
  const void* data = text->data();
  GBytes* bytes = g_bytes_new_with_free_func(data, size,
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, text.release());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Without the header too, fetch() reports no content type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const PageFiles*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Result<PageFile> file = is_page_url(uri) && path ? pages.serve(path) : fail("not found");
  if (!file) {
    finish(request, 404, "Not Found", "Not Found", "text/plain; charset=utf-8");
    return;
  }
  finish(request, 200, "OK", std::move(file->body), file->content_type);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const PageFiles& pages) {
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve,
                                         const_cast<PageFiles*>(&pages), nullptr);
}

}  // namespace lomira::shell::gtk
