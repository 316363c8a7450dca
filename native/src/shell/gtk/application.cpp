// The GTK backend's entry: the web context, the page scheme, the worker pool and the
// event loop; in automation mode the WebDriver session's hooks.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <iostream>
#include <thread>
#include <vector>

#include "platform/own_process.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_events.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/runtime.h"
#include "shell/gtk/update_installer.h"
#include "shell/shell.h"
#include "updater/http_client.h"

namespace lomira::shell {

namespace gtk {
namespace {

// The shell as the set-up action and the commands see it.
class GtkApp final : public ShellApp {
 public:
  explicit GtkApp(const AppContext& context) : context_(context) {}

  const AppContext& context() const override { return context_; }

  Status register_update_installer(const UpdaterSettings& settings) override {
    LOMIRA_TRY(auto installer, UpdateInstaller::create(settings));
    installer_.emplace(std::move(installer));
    return ok();
  }

  // Called from any thread: the event loop ends, and the shell starts the program anew
  // from the path it was started by.
  void restart() {
    post_to_main_thread([this] {
      restart_requested_ = true;
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  bool restart_requested() const { return restart_requested_; }

 private:
  const AppContext& context_;
  std::optional<UpdateInstaller> installer_;
  bool restart_requested_ = false;
};

// Version "major.minor.micro" for the automation session's application info.
void set_application_info(WebKitAutomationSession* session, const PackageSettings& package) {
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(package.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, package.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
}

// The driver asks for its first browsing context: that is the main window, opened on its
// page as at a normal start. Further ones are blank windows of the driver's own.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  WindowSettings settings = runtime.context.main_window;
  if (runtime.windows.find(settings.label)) {
    settings = WindowSettings{};
    settings.label = runtime.windows.unused_label("webdriver-");
    settings.url = "about:blank";
    settings.title = runtime.context.package.product_name;
  }
  auto window = runtime.windows.create(settings);
  if (!window) {
    std::cerr << "[错误] " << window.error() << std::endl;
    return nullptr;
  }
  return (*window)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  set_application_info(session, runtime.context.package);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}


}  // namespace
}  // namespace gtk

Status run_backend(ShellConfig config, AppContext context) {
  using namespace gtk;
  // A restart starts the program found at this path then, the update installed there if any.
  const auto executable = platform::started_executable();
  const bool automation = platform::started_with("--automation");
  g_set_prgname(context.package.product_name.c_str());
  g_set_application_name(context.package.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  gtk_window_set_default_icon_name(context.package.product_name.c_str());

  // Nothing of the web engine's own (caches, storage) is kept on disk: the application's
  // state lives in its data directory alone.
  GObjectPtr<WebKitWebContext> web_context(webkit_web_context_new_ephemeral());
  register_page_scheme(web_context.get(), context.pages);
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // Pages of rows and forms need no GPU compositor: drawing without it halves the web
  // process's memory and scrolls faster where the GPU is emulated.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkApp app(context);
  const CommandBridge commands(config.commands, post_to_main_thread);
  Runtime runtime(context, config, automation, web_context.get(), settings.get(), commands);

  for (const SetupAction& action : config.setup) (void)action(app);  // a failed set-up is not fatal

  if (automation) {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(on_automation_started), &runtime);
  } else if (auto main = runtime.windows.create(context.main_window); !main) {
    return fail("cannot open the main window: " + main.error());
  }

  PageEvents events(runtime, [&app] { app.restart(); });
  std::vector<std::shared_ptr<void>> beside;
  for (const StartBeside& start : config.beside) beside.push_back(start(events));

  gtk_main();
  beside.clear();  // before the events and the windows they reach go
  // Transfers under way end now rather than hold the worker pool, and the exit, until they end.
  stop_http_requests();

  runtime.windows.close_all();
  if (app.restart_requested()) {
    if (!executable) return fail("cannot restart: " + executable.error());
    const auto restarted = platform::exec_executable(*executable, platform::own_arguments());
    return fail("cannot restart: " + restarted.error());
  }
  return ok();
}

}  // namespace lomira::shell
