#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "shell/app_context.h"
#include "shell/gtk/dialogs.h"
#include "shell/gtk/windows.h"
#include "shell/command_bridge.h"
#include "shell/os_information.h"
#include "shell/page_api.h"
#include "shell/shell.h"

namespace lomira::shell::gtk {

// What the parts of the GTK backend share while the shell runs. Main thread only.
struct Runtime {
  Runtime(const AppContext& app, const ShellConfig& shell, bool automated, WebKitWebContext* web,
          WebKitSettings* web_settings, const CommandBridge& bridge)
      : context(app), config(shell), automation(automated), web_context(web), settings(web_settings),
        commands(bridge), dialogs(automated) {
    if (config.os_information) os = os_information();
  }

  const AppContext& context;
  const ShellConfig& config;
  bool automation;
  WebKitWebContext* web_context;
  WebKitSettings* settings;
  const CommandBridge& commands;
  std::optional<OsInformation> os;
  Dialogs dialogs;
  Windows windows{*this};  // last: its windows close first, before the dialogs they parent
};

}  // namespace lomira::shell::gtk
