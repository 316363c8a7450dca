// Commands of the settings view: starting in the background at login.
#include "app/command_table.h"
#include "build_settings.h"
#include "platform/autostart.h"
#include "platform/own_process.h"

namespace lomira {
namespace {

// The login item for the `lomira` installed beside the running program: the desktop app
// and lomira-cli are installed together.
Result<platform::LoginItem> autostart_item() {
  LOMIRA_TRY(const auto running, platform::started_executable());
  const auto program = running.lexically_normal().parent_path() / build::product_name;
  return platform::login_item({build::product_name, build::identifier}, program);
}

}  // namespace

void add_settings_commands(CommandTable& table) {
  table.add("get_autostart", Runs::in_call, [](const Json&, const CommandContext&) -> CommandResult {
    LOMIRA_TRY(const auto item, autostart_item());
    return Json{{"enabled", platform::login_item_enabled(item)}};
  });

  // On the worker pool: writing the file waits for the disk.
  table.add("set_autostart", Runs::background, {"enabled"}, [](const Json& json, const CommandContext&) -> CommandResult {
    LOMIRA_TRY(const bool enabled, Args(json, "set_autostart").flag("enabled"));
    LOMIRA_TRY(const auto item, autostart_item());
    LOMIRA_TRY_STATUS(enabled ? platform::enable_login_item(item) : platform::disable_login_item(item));
    return Json{{"enabled", enabled}};
  });
}

}  // namespace lomira
