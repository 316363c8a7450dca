#pragma once

#include <webkit2/webkit2.h>

#include "shell/page_files.h"

namespace lomira::shell::gtk {

// Serves the embedded page files under the application's origin (lomira://localhost/) to
// every web view of the context. `pages` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const PageFiles& pages);

}  // namespace lomira::shell::gtk
