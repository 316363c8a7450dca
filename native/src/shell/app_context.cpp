/*
 * Builds the application context from the compiled-in build settings and the embedded page files,
 * then proves the main window's page can be served before returning it, so the shell never opens
 * on a missing page.
 */
#include "shell/app_context.h"

#include "build_settings.h"

namespace lomira::shell {

Result<AppContext> build_app_context() {
  // Only the first of the build's updater endpoints goes into the updater settings.
  AppContext context{
      .package = {build::product_name, build::version, build::identifier, build::description},
      .main_window = {.label = "main",
                      .url = build::main_window_page,
                      .title = build::product_name,
                      .width = build::main_window_width,
                      .height = build::main_window_height,
                      .resizable = true,
                      .centered = false},
      .pages = PageFiles(embedded_page_files()),
      .updater = {build::update_pubkey, {build::updater_endpoints[0]}, build::updater_dangerous_insecure_transport_protocol},
      .page_settings = {build::feedback_contact, build::task_user},
  };
  // A page path is served with a leading slash, so "index.html" is looked up as "/index.html".
  auto page = context.pages.serve("/" + context.main_window.url);
  if (!page) return fail("page " + context.main_window.url + ": " + page.error());
  return context;
}

}  // namespace lomira::shell
