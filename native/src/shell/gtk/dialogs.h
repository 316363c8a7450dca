#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace lomira::shell::gtk {

enum class MessageKind { info, warning, error, question };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Native dialogs the pages open. Each answers its `Done` exactly once on the main thread:
// message with null, confirm with true/false, the file dialogs with a path or null.
//
// In automation mode (a WebDriver session, which can't press GTK buttons) every open dialog
// is also listed for the test driver, which may answer it in place of the user.
class Dialogs {
 public:
  using Done = std::function<void(Result<Json>)>;

  explicit Dialogs(bool automation);
  ~Dialogs();
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

  void message(GtkWindow* parent, const std::string& text, const std::string& title, MessageKind kind, Done done);
  void confirm(GtkWindow* parent, const std::string& text, const std::string& title, MessageKind kind,
               const std::string& ok_label, const std::string& cancel_label, Done done);
  void open_file(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                 const std::string& default_path, Done done);
  void save_file(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                 const std::string& default_path, Done done);

  // Automation mode only: the open dialogs ([{id, type, kind, title, text, buttons, ...}])
  // and the driver's answer to one ({button: label} or {path: text|null}).
  Json open_dialogs() const;
  Status answer(int id, const Json& answer);

 private:
  struct OpenDialog;
  int add(std::unique_ptr<OpenDialog> dialog);
  void close_widgets(OpenDialog& dialog);
  void show_message_box(GtkWindow* parent, std::unique_ptr<OpenDialog> dialog, MessageKind kind,
                        const std::string& text, const std::string& cancel_label, const std::string& ok_label);
  void finish(int id, Result<Json> result);
  static void on_message_response(GtkDialog* dialog, gint response, gpointer self);
  static void on_message_destroyed(GtkWidget* dialog, gpointer self);
  static void on_file_response(GtkNativeDialog* dialog, gint response, gpointer self);
  void show_file_chooser(GtkWindow* parent, GtkFileChooserAction action, const std::string& title,
                         const std::vector<FileFilter>& filters, const std::string& default_path, Done done);

  bool automation_;
  int next_id_ = 1;
  std::map<int, std::unique_ptr<OpenDialog>> open_;
};

}  // namespace lomira::shell::gtk
