/*
 * Connects a window's content manager to the bridge and answers the page's calls. attach_bridge
 * stores the runtime on the manager, registers the reply-capable script message handler and
 * injects the page API script. on_message wraps each incoming message in a ScriptReply and checks
 * it: it must be a string that parses, carry the window's token, and come while the view shows an
 * application page. It then hands the reply to the command bridge or to the shell's services,
 * which take it over. Every refusal gives the same text, so the page cannot tell which check
 * failed.
 */
#include "shell/gtk/bridge.h"

#include <memory>
#include <string>

#include "shell/bridge_message.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/runtime.h"
#include "shell/gtk/services.h"
#include "shell/gtk/windows.h"
#include "shell/page_origin.h"

namespace lomira::shell::gtk {

namespace {

// The page's promise for one call. Answered exactly once: a reply destroyed unanswered
// rejects the call.
class ScriptReply final : public Reply {
 public:
  // Holds its own references to both the reply handle and the JS context, because the answer may
  // come long after the signal handler has returned.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)) {}
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  // Rejects the page's promise when the reply is dropped unsent, for example when a receiver
  // discards it.
  ~ScriptReply() override {
    if (reply_) send(answer_error("the call was dropped without an answer"));
  }

  // Sending clears reply_, so a second send and the destructor find nothing to do. The answer
  // travels as one JS string made in the message's own context.
  void send(std::string answer) override {
    if (!reply_) return;
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), answer.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply_handle,
                    gpointer data) {
  auto& window = *static_cast<AppWindow*>(data);
  // The window comes as the signal's user data, and the runtime is read back from the content
  // manager, where attach_bridge stored it.
  Runtime& runtime = *static_cast<Runtime*>(g_object_get_data(G_OBJECT(window.content.get()), "lomira-runtime"));
  // The reply is made before any check, so every path answers the page, refusals included.
  auto reply = std::make_unique<ScriptReply>(reply_handle, jsc_value_get_context(message));

  const std::string refused = "the bridge answers only the application's own pages";
  if (!jsc_value_is_string(message)) {
    reply->send(answer_error(refused));
    // Returning TRUE tells WebKit that the message is handled and that its reply has been or will
    // be given.
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(message));
  auto request = parse_bridge_request(text.get());
  // The window's page is always of the application's origin (navigation elsewhere is
  // refused); the token shows the message came from its top frame and not from a frame of
  // another origin inside it.
  const char* view_uri = webkit_web_view_get_uri(window.view);
  if (!request || request->token != window.token || !view_uri || !is_page_url(view_uri)) {
    reply->send(answer_error(refused));
    return TRUE;
  }
  // From here on the receiver owns the reply and answers it later, possibly from a worker through
  // the command bridge.
  if (request->kind == BridgeRequest::Kind::command)
    runtime.commands.call(request->name, request->args, std::move(reply));
  else
    handle_service(runtime, window, request->name, request->args, std::move(reply));
  return TRUE;
}

}  // namespace

void attach_bridge(Runtime& runtime, AppWindow& window) {
  WebKitUserContentManager* content = window.content.get();
  // Both the runtime pointer stored here and the window passed below as signal data must outlive
  // the content manager's signal connection.
  g_object_set_data(G_OBJECT(content), "lomira-runtime", &runtime);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
  // With the detailed signal name, only messages for this handler reach on_message.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_message), &window);

  PageApiOptions options{
      .window_label = window.label,
      .token = window.token,
      .os = runtime.os,
      .feedback_contact = runtime.context.page_settings.feedback_contact,
      .task_user = runtime.context.page_settings.task_user,
      .dialogs = runtime.config.dialogs,
      .opener = runtime.config.opener,
      .automation = runtime.automation,
  };
  const std::string source = page_api_script(options);
  // Injected into the top frame only, and before any page script runs, so the API exists when the
  // page's own code starts. Frames inside the page get none.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace lomira::shell::gtk
