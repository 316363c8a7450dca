/*
 * Routes a page's service call by name to the dialog, window, opener or automation handler, each
 * group enabled by the runtime's config or automation flag, and answers every other name with the
 * same "not found" error. Options reads the call's optional arguments: a missing or null value
 * means the default, and a wrong type fails with a text that names the key. Handlers either send
 * on the reply at once or move it into a dialog's completion callback, which sends when the dialog
 * closes. All of a handler's options are read before the reply is handed on, because a failed read
 * still needs the reply.
 */
#include "shell/gtk/services.h"

#include "platform/opener.h"
#include "shell/bridge_message.h"
#include "shell/gtk/dialogs.h"
#include "shell/gtk/runtime.h"
#include "shell/gtk/windows.h"
#include "shell/page_origin.h"

namespace lomira::shell::gtk {

namespace {

// Optional arguments of a service: missing or null means the default.
class Options {
 public:
  // Holds a reference, so an Options must not outlive the Json it wraps; handle_service keeps both
  // alive for the whole call.
  explicit Options(const Json& args) : args_(args) {}

  // A missing or null key gives `fallback`; any non-string, even a number, fails, e.g. "`title`
  // must be a text".
  Result<std::string> text(const char* key, std::string fallback = {}) const {
    const Json* v = get(key);
    if (!v) return fallback;
    if (!v->is_string()) return fail(std::string("`") + key + "` must be a text");
    return v->get<std::string>();
  }
  Result<int> number(const char* key, int fallback) const {
    const Json* v = get(key);
    if (!v) return fallback;
    // The range is checked on the double before the cast, so 0.5 fails while 1.9 passes and
    // becomes 1; it also keeps the cast inside int range.
    if (!v->is_number() || v->get<double>() < 1 || v->get<double>() > 100000)
      return fail(std::string("`") + key + "` must be a number from 1 to 100000");
    return static_cast<int>(v->get<double>());
  }
  Result<bool> flag(const char* key, bool fallback) const {
    const Json* v = get(key);
    if (!v) return fallback;
    if (!v->is_boolean()) return fail(std::string("`") + key + "` must be true or false");
    return v->get<bool>();
  }
  // An absent, null or empty "kind" all give the fallback, which is info for dialog.message and
  // question for dialog.confirm.
  Result<MessageKind> kind(MessageKind fallback) const {
    LOMIRA_TRY(const std::string name, text("kind"));
    if (name.empty()) return fallback;
    if (name == "info") return MessageKind::info;
    if (name == "warning") return MessageKind::warning;
    if (name == "error") return MessageKind::error;
    return fail("`kind` must be info, warning or error");
  }
  // A missing list gives no filters; the first malformed entry or extension fails the whole call,
  // so a page never gets a partly built filter list.
  Result<std::vector<FileFilter>> filters() const {
    std::vector<FileFilter> out;
    const Json* v = get("filters");
    if (!v) return out;
    if (!v->is_array()) return fail("`filters` must be a list");
    for (const Json& f : *v) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return fail("a filter is {name, extensions}");
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const Json& ext : f["extensions"]) {
        if (!ext.is_string()) return fail("a filter's extensions are texts");
        filter.extensions.push_back(ext.get<std::string>());
      }
      out.push_back(std::move(filter));
    }
    return out;
  }

 private:
  const Json* get(const char* key) const {
    // Arguments that are not an object, such as a list or a string, read as if every key were
    // missing, so each option takes its default.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() || it->is_null() ? nullptr : &*it;
  }
  const Json& args_;
};

// Hands the reply to a dialog, which answers it once closed.
Dialogs::Done answer_later(std::unique_ptr<Reply> reply) {
  // Shared ownership makes the callback copyable while it still holds the one Reply.
  std::shared_ptr<Reply> shared = std::move(reply);
  return [shared](Result<Json> result) { shared->send(result ? answer_ok(*result) : answer_error(result.error())); };
}

// Reads an option into `var`; on failure it sends the error on `reply` and returns from the
// enclosing handler, so it may only be used while `reply` is still owned there.
#define TRY(var, expr)                                       \
  auto var = (expr);                                         \
  if (!var) {                                                \
    reply->send(answer_error(var.error()));                  \
    return;                                                  \
  }

void dialog_service(Runtime& runtime, AppWindow& caller, const std::string& name, const Options& args,
                    std::unique_ptr<Reply> reply) {
  // Dialogs are parented to the window whose page made the call.
  GtkWindow* parent = caller.window;
  if (name == "dialog.message") {
    TRY(text, args.text("text"));
    TRY(title, args.text("title"));
    TRY(kind, args.kind(MessageKind::info));
    runtime.dialogs.message(parent, *text, *title, *kind, answer_later(std::move(reply)));
  } else if (name == "dialog.confirm") {
    TRY(text, args.text("text"));
    TRY(title, args.text("title"));
    TRY(kind, args.kind(MessageKind::question));
    // Default button labels, used when the page passes none.
    TRY(ok_label, args.text("okLabel", "确定"));
    TRY(cancel_label, args.text("cancelLabel", "取消"));
    runtime.dialogs.confirm(parent, *text, *title, *kind, *ok_label, *cancel_label, answer_later(std::move(reply)));
  } else if (name == "dialog.open" || name == "dialog.save") {
    TRY(title, args.text("title"));
    TRY(filters, args.filters());
    TRY(default_path, args.text("defaultPath"));
    // Open and save share their options; only the dialog call differs.
    if (name == "dialog.open")
      runtime.dialogs.open_file(parent, *title, *filters, *default_path, answer_later(std::move(reply)));
    else
      runtime.dialogs.save_file(parent, *title, *filters, *default_path, answer_later(std::move(reply)));
  } else {
    // Reached only by a dialog.* name that is not one of the four above.
    reply->send(answer_error("Service " + name + " not found"));
  }
}

void window_service(Runtime& runtime, const std::string& name, const Options& args, std::unique_ptr<Reply> reply) {
  // A missing label reads as the empty text: find and focus then find no window, and create leaves
  // the check to Windows::create.
  TRY(label, args.text("label"));
  if (name == "window.create") {
    WindowSettings settings;
    settings.label = *label;
    // Defaults: the index page, the product name as title, and an 800 by 600 window.
    TRY(url, args.text("url", "index.html"));
    TRY(title, args.text("title", runtime.context.package.product_name));
    TRY(width, args.number("width", 800));
    TRY(height, args.number("height", 600));
    TRY(resizable, args.flag("resizable", true));
    TRY(center, args.flag("center", false));
    settings.url = *url;
    settings.title = *title;
    settings.width = *width;
    settings.height = *height;
    settings.resizable = *resizable;
    settings.centered = *center;
    // Windows::create checks the label's characters, its uniqueness, the url and the size, and
    // reports the first failure as text.
    auto created = runtime.windows.create(settings);
    reply->send(created ? answer_ok(Json{{"label", *label}}) : answer_error(created.error()));
  } else if (name == "window.find") {
    AppWindow* window = runtime.windows.find(*label);
    if (!window) {
      // An unknown label is not an error: the page gets null, as getByLabel in the page API
      // promises.
      reply->send(answer_ok(Json(nullptr)));
      return;
    }
    // GTK may have no title set; the page then gets the empty text.
    const char* title = gtk_window_get_title(window->window);
    reply->send(answer_ok(Json{{"label", window->label}, {"title", title ? title : ""}}));
  } else if (name == "window.focus") {
    auto focused = runtime.windows.focus(*label);
    reply->send(focused ? answer_ok(Json(nullptr)) : answer_error(focused.error()));
  } else {
    reply->send(answer_error("Service " + name + " not found"));
  }
}

void opener_service(const Options& args, std::unique_ptr<Reply> reply) {
  TRY(url, args.text("url"));
  // Anything is_external_url refuses is answered with an error and never reaches the system
  // handler.
  if (!is_external_url(*url)) {
    reply->send(answer_error("only web, mail and telephone addresses are opened"));
    return;
  }
  auto opened = platform::open_with_system_handler(*url);
  reply->send(opened ? answer_ok(Json(nullptr)) : answer_error(opened.error()));
}

// Takes the raw arguments rather than Options, since automation.answer hands the whole object on.
void automation_service(Runtime& runtime, const std::string& name, const Json& args, std::unique_ptr<Reply> reply) {
  if (name == "automation.dialogs") {
    reply->send(answer_ok(runtime.dialogs.open_dialogs()));
  } else if (name == "automation.answer") {
    if (!args.contains("id") || !args["id"].is_number_integer()) {
      reply->send(answer_error("`id` must be a dialog id"));
      return;
    }
    // The whole argument object, id included, goes to the dialog as its answer, e.g. {id: 3,
    // button: "OK"}.
    auto answered = runtime.dialogs.answer(args["id"].get<int>(), args);
    reply->send(answered ? answer_ok(Json(nullptr)) : answer_error(answered.error()));
  } else {
    reply->send(answer_error("Service " + name + " not found"));
  }
}

#undef TRY

}  // namespace

void handle_service(Runtime& runtime, AppWindow& caller, const std::string& name, const Json& args,
                    std::unique_ptr<Reply> reply) {
  const Options options(args);
  // A disabled group falls through to the same error as an unknown name, so a page cannot tell the
  // two apart; window.* is never disabled.
  if (name.starts_with("dialog.") && runtime.config.dialogs)
    dialog_service(runtime, caller, name, options, std::move(reply));
  else if (name.starts_with("window."))
    window_service(runtime, name, options, std::move(reply));
  else if (name == "opener.open" && runtime.config.opener)
    opener_service(options, std::move(reply));
  else if (name.starts_with("automation.") && runtime.automation)
    automation_service(runtime, name, args, std::move(reply));
  else
    reply->send(answer_error("Service " + name + " not found"));
}

}  // namespace lomira::shell::gtk
