#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <memory>

namespace lomira::shell::gtk {

void post_to_main_thread(std::function<void()> fn) {
  // The loop's thread owns the default context while the loop runs. Any other thread queues
  // (g_main_context_invoke would run the job on a worker that happened to acquire an idle
  // context).
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  // The GLib source owns the job from here and deletes it once it has run.
  auto job = std::make_unique<std::function<void()>>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lomira::shell::gtk
