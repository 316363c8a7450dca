#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/page_origin.h"

namespace lomira::shell::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, PageResponse page) {
  // The stream owns the body's bytes through GBytes.
  auto text = std::make_unique<std::string>(std::move(page.body));
  const gsize size = text->size();
  const void* data = text->data();
  GBytes* bytes = g_bytes_new_with_free_func(data, size,
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, text.release());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status), page.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), page.content_type.c_str());
  // The content type goes into the headers too: without it there, fetch() reports none.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const PageFiles*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Anything but a path of the app's origin is answered like a missing file.
  finish(request, pages.respond(is_page_url(uri) && path ? std::string_view(path) : std::string_view()));
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const PageFiles& pages) {
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve,
                                         const_cast<PageFiles*>(&pages), nullptr);
}

}  // namespace lomira::shell::gtk
