#pragma once

#include <functional>

namespace lomira::shell::gtk {

// Runs `fn` on the thread that runs the GLib main loop (the owner of the default context):
// at once when called there, else from the loop soon after. This is how background answers reach WebKit, which is only
// ever touched on the main thread.
void post_to_main_thread(std::function<void()> fn);

}  // namespace lomira::shell::gtk
