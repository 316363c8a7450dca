// Commands that read the installation's identity and the application's package settings.
#include "app/command_table.h"
#include "app/state.h"
#include "build_settings.h"

namespace lomira {

void add_identity_commands(CommandTable& table) {
  table.add("get_user_info", Runs::in_call, [](const Json&, const CommandContext& ctx) -> CommandResult {
    // The identity store is locked only while the record is read; to_json turns the returned
    // record into the answer.
    return to_json(ctx.state.user_info_manager->lock()->get_user_info());
  });

  table.add("update_user_version", Runs::in_call, {"version"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto version, Args(json, "update_user_version").text("version"));
    // The store stays locked across set_version and save_user_info, so the saved file holds this
    // version and no other command slips in between.
    auto store = ctx.state.user_info_manager->lock();
    store->set_version(version);
    // A failed save fails the command, but the version set in memory just before is not reverted.
    LOMIRA_TRY_STATUS(store->save_user_info());
    return Json(nullptr);
  });

  // Reads only the compiled-in build settings and touches no state.
  table.add("get_app_info", Runs::in_call, [](const Json&, const CommandContext&) -> CommandResult {
    Json info = Json::object();
    info["description"] = build::description;
    info["name"] = build::product_name;
    info["version"] = build::version;
    return info;
  });
}

}  // namespace lomira
