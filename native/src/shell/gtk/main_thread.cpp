#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <memory>

namespace lomira::shell::gtk {

void post_to_main_thread(std::function<void()> fn) {
  // The GLib source owns the job from here and deletes it once it has run.
  auto job = std::make_unique<std::function<void()>>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lomira::shell::gtk
