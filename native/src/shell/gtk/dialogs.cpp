/*
 * Keeps each dialog the pages open in a map under a rising id. Each entry holds its description
 * for the driver, a function that turns a driver's answer into a result, the GTK widget or native
 * chooser, and the Done callback. A dialog ends through finish, which is reached from a GTK
 * response, from a message box's destroy, or from answer() in automation mode. finish removes the
 * entry first, then closes the widgets with their handlers disconnected, then calls Done, so later
 * signals for that id find nothing. Ids are stored on the GTK objects under kIdKey so the static
 * callbacks can find their entry.
 */
#include "shell/gtk/dialogs.h"

#include <filesystem>

#include "shell/gtk/gobject_ptr.h"

namespace lomira::shell::gtk {

namespace {

// The key under which each GTK object carries its dialog id, read back by dialog_id in the signal
// callbacks.
constexpr const char* kIdKey = "lomira-dialog-id";

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
    case MessageKind::question: return GTK_MESSAGE_QUESTION;
    // info falls through to the return after the switch, which also catches any value outside the
    // enum.
    case MessageKind::info: break;
  }
  return GTK_MESSAGE_INFO;
}

const char* kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning: return "warning";
    case MessageKind::error: return "error";
    case MessageKind::question: return "question";
    case MessageKind::info: break;
  }
  return "info";
}

// An object without the key gives 0, which add never hands out because ids start at 1.
int dialog_id(gpointer object) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(object), kIdKey)); }

// The button a driver's answer names ("" when it names none).
std::string answered_button(const Json& answer) {
  // A missing or non-string button yields "", which matches no label unless a label is itself
  // empty.
  auto button = answer.find("button");
  return button != answer.end() && button->is_string() ? button->get<std::string>() : "";
}

// A given title is kept as it is. An empty one falls back to the parent window's title, or to ""
// when there is no parent or the parent has no title.
std::string title_or_parents(const std::string& title, GtkWindow* parent) {
  if (!title.empty() || !parent) return title;
  const char* parent_title = gtk_window_get_title(parent);
  return parent_title ? parent_title : "";
}

}  // namespace

// One open dialog: what the driver is shown, how its answer maps to a result, and the GTK
// object to close.
struct Dialogs::OpenDialog {
  Json description;
  std::function<Result<Json>(const Json& answer)> interpret;
  GtkWidget* widget = nullptr;              // message and confirm boxes
  GObjectPtr<GtkFileChooserNative> chooser;  // file dialogs
  Done done;
};

Dialogs::Dialogs(bool automation) : automation_(automation) {}

// close_widgets disconnects the handlers first, so no destroy callback reaches finish and changes
// open_ while this loop walks it.
Dialogs::~Dialogs() {
  // Dialogs still open when the shell ends are closed; their calls are answered by the
  // replies' own destructors.
  for (auto& [id, dialog] : open_) close_widgets(*dialog);
}

// Takes the dialog off the screen without letting its signals reach us again.
void Dialogs::close_widgets(OpenDialog& dialog) {
  if (dialog.widget) {
    // Disconnecting before destroying keeps on_message_destroyed from calling finish for a dialog
    // that is already finishing.
    g_signal_handlers_disconnect_by_data(dialog.widget, this);
    gtk_widget_destroy(dialog.widget);
  }
  if (dialog.chooser) {
    g_signal_handlers_disconnect_by_data(dialog.chooser.get(), this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.chooser.get()));
  }
}

// Ids start at 1 and are not reused within one Dialogs, so a late answer to a finished dialog
// finds no entry. The id is also written into the description, so the driver can name it.
int Dialogs::add(std::unique_ptr<OpenDialog> dialog) {
  const int id = next_id_++;
  dialog->description["id"] = id;
  open_.emplace(id, std::move(dialog));
  return id;
}

void Dialogs::finish(int id, Result<Json> result) {
  auto it = open_.find(id);
  if (it == open_.end()) return;
  // The entry leaves the map before Done runs, so Done may open another dialog, and a repeated
  // finish for this id does nothing.
  std::unique_ptr<OpenDialog> dialog = std::move(it->second);
  open_.erase(it);
  close_widgets(*dialog);
  dialog->done(std::move(result));
}

void Dialogs::on_message_response(GtkDialog* widget, gint response, gpointer self) {
  // Only the OK response gives true; cancel, Escape or closing the box give false. A message box's
  // Done then turns any success into null.
  static_cast<Dialogs*>(self)->finish(dialog_id(widget), Json(response == GTK_RESPONSE_OK));
}

// Destroyed without an answer (its window was closed): a message counts as seen, a
// confirmation as declined.
void Dialogs::on_message_destroyed(GtkWidget* widget, gpointer self) {
  auto* dialogs = static_cast<Dialogs*>(self);
  auto it = dialogs->open_.find(dialog_id(widget));
  if (it == dialogs->open_.end()) return;
  // The widget is already being destroyed, so it is cleared here to keep close_widgets from
  // disconnecting and destroying it a second time.
  it->second->widget = nullptr;
  dialogs->finish(it->first, Json(false));
}

void Dialogs::message(GtkWindow* parent, const std::string& text, const std::string& title, MessageKind kind,
                      Done done) {
  // The one button's label is also the only answer the driver may give.
  const std::string ok_label = "确定";
  auto dialog = std::make_unique<OpenDialog>();
  dialog->description = {{"type", "message"}, {"kind", kind_name(kind)}, {"title", title_or_parents(title, parent)},
                         {"text", text}, {"buttons", Json::array({ok_label})}};
  dialog->interpret = [ok_label](const Json& answer) -> Result<Json> {
    const std::string button = answered_button(answer);
    if (button != ok_label) return fail("the dialog has no button `" + button + "`");
    return Json(nullptr);
  };
  // Any success becomes null, whether it came from interpret or as true/false from
  // on_message_response; an error passes through unchanged.
  dialog->done = [done = std::move(done)](Result<Json> result) {
    done(result ? Result<Json>(Json(nullptr)) : result);
  };

  // The empty cancel label makes show_message_box add the OK button alone.
  show_message_box(parent, std::move(dialog), kind, text, "", ok_label);
}

void Dialogs::confirm(GtkWindow* parent, const std::string& text, const std::string& title, MessageKind kind,
                      const std::string& ok_label, const std::string& cancel_label, Done done) {
  auto dialog = std::make_unique<OpenDialog>();
  dialog->description = {{"type", "confirm"}, {"kind", kind_name(kind)}, {"title", title_or_parents(title, parent)},
                         {"text", text}, {"buttons", Json::array({ok_label, cancel_label})}};
  // Example: with the labels "Yes" and "No", {button:"No"} gives false, while {button:"Maybe"}
  // gives an error that answer() returns and that leaves the dialog open.
  dialog->interpret = [ok_label, cancel_label](const Json& answer) -> Result<Json> {
    const std::string button = answered_button(answer);
    if (button == ok_label) return Json(true);
    if (button == cancel_label) return Json(false);
    return fail("the dialog has no button `" + button + "`");
  };
  dialog->done = std::move(done);

  show_message_box(parent, std::move(dialog), kind, text, cancel_label, ok_label);
}

// Shows a message box with an OK button (and a cancel button when it has a label) whose
// answer finishes `dialog`.
void Dialogs::show_message_box(GtkWindow* parent, std::unique_ptr<OpenDialog> dialog, MessageKind kind,
                               const std::string& text, const std::string& cancel_label, const std::string& ok_label) {
  // The text goes through a "%s" format, so percent signs in it are shown literally.
  GtkWidget* widget = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(kind),
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  // The title is taken from the description, where an empty one has already been replaced by the
  // parent's.
  gtk_window_set_title(GTK_WINDOW(widget), dialog->description["title"].get<std::string>().c_str());
  if (!cancel_label.empty()) gtk_dialog_add_button(GTK_DIALOG(widget), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), ok_label.c_str(), GTK_RESPONSE_OK);
  // OK is the default response, so Enter accepts the box.
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  dialog->widget = widget;
  // The widget pointer is stored before add moves the dialog into the map. The id is set on the
  // widget before any signal is connected, so every callback finds it.
  const int id = add(std::move(dialog));
  g_object_set_data(G_OBJECT(widget), kIdKey, GINT_TO_POINTER(id));
  g_signal_connect(widget, "response", G_CALLBACK(on_message_response), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_message_destroyed), this);
  gtk_widget_show(widget);
}

void Dialogs::on_file_response(GtkNativeDialog* chooser, gint response, gpointer self) {
  // Anything but "accept" is a cancellation; a missing portal answers -4 (delete event) at once.
  Json path = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    // GCharPtr turns a null filename into "", so an accepted chooser with no file also gives null.
    if (*file.get()) path = file.get();
  }
  static_cast<Dialogs*>(self)->finish(dialog_id(chooser), std::move(path));
}

void Dialogs::show_file_chooser(GtkWindow* parent, GtkFileChooserAction action, const std::string& title,
                                const std::vector<FileFilter>& filters, const std::string& default_path, Done done) {
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  auto dialog = std::make_unique<OpenDialog>();
  Json filter_list = Json::array();
  for (const auto& f : filters) filter_list.push_back({{"name", f.name}, {"extensions", f.extensions}});
  dialog->description = {{"type", saving ? "save" : "open"}, {"title", title}, {"filters", filter_list},
                         {"defaultPath", default_path}};
  dialog->interpret = [](const Json& answer) -> Result<Json> {
    auto path = answer.find("path");
    if (path == answer.end() || path->is_null()) return Json(nullptr);
    if (!path->is_string()) return fail("a file dialog is answered with a path or null");
    return *path;
  };
  dialog->done = std::move(done);

  // An empty title is passed as null, and the accept and cancel labels as null, so GTK uses its
  // own defaults for them.
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Each extension becomes a "*.ext" glob; for example, {"csv","txt"} adds "*.csv" and "*.txt"
    // to one named filter.
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(files, filter);  // takes the floating reference
  }
  if (!default_path.empty()) {
    // Example: "/data/report.csv" sets the folder "/data" and, when saving, the name "report.csv".
    // An open dialog uses only the folder.
    const std::filesystem::path path(default_path);
    if (path.has_parent_path()) gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
    if (saving && path.has_filename()) gtk_file_chooser_set_current_name(files, path.filename().c_str());
  }
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  // The GObjectPtr takes the reference that gtk_file_chooser_native_new returned. close_widgets
  // destroys the native dialog, and the reference goes with the map entry.
  dialog->chooser = GObjectPtr<GtkFileChooserNative>(chooser);
  const int id = add(std::move(dialog));
  g_object_set_data(G_OBJECT(chooser), kIdKey, GINT_TO_POINTER(id));
  g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void Dialogs::open_file(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                        const std::string& default_path, Done done) {
  show_file_chooser(parent, GTK_FILE_CHOOSER_ACTION_OPEN, title, filters, default_path, std::move(done));
}

void Dialogs::save_file(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                        const std::string& default_path, Done done) {
  show_file_chooser(parent, GTK_FILE_CHOOSER_ACTION_SAVE, title, filters, default_path, std::move(done));
}

Json Dialogs::open_dialogs() const {
  Json list = Json::array();
  // Outside automation the list is always empty, so no dialog is described to anyone.
  if (!automation_) return list;
  for (const auto& [id, dialog] : open_) list.push_back(dialog->description);
  return list;
}

Status Dialogs::answer(int id, const Json& answer) {
  if (!automation_) return fail("dialogs are answered by the user");
  auto it = open_.find(id);
  if (it == open_.end()) return fail("no open dialog " + std::to_string(id));
  // An answer that interpret rejects leaves the dialog open and in the map.
  auto result = it->second->interpret(answer);
  if (!result) return fail(result.error());
  finish(id, std::move(result));
  return ok();
}

}  // namespace lomira::shell::gtk
