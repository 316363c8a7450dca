// The baseline of the shell benchmark: a bare WebKitGTK window (1300x800) loading a static
// page, with one script message handler. It prints, on CLOCK_MONOTONIC in microseconds:
//   first-message <t>   when the page's module script posts its first message
//   result <json>       the page's own figures (with a mode: --roundtrip, --scroll, --log)
//
//   bare_webview PAGE.html [--MODE]   (the page is loaded with ?MODE)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool first_seen = false;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  if (!first_seen) {
    first_seen = true;
    std::printf("first-message %lld\n", static_cast<long long>(g_get_monotonic_time()));
  }
  if (message.rfind("result:", 0) == 0) std::printf("result %s\n", message.c_str() + 7);
  std::fflush(stdout);
  // Answer as the app's bridge does: JSON text in a string.
  std::string answer = "{\"ok\":" + (message.rfind("{", 0) == 0 ? message : std::string("null")) + "}";
  JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_webview PAGE.html [--MODE]\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GFile* file = g_file_new_for_commandline_arg(argv[1]);
  char* uri = g_file_get_uri(file);
  std::string url = uri;
  if (argc > 2 && std::strncmp(argv[2], "--", 2) == 0) url += std::string("?") + (argv[2] + 2);
  g_free(uri);
  g_object_unref(file);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1300, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
