// Commands that write tasks to exchange files and read them back.
#include <iostream>

#include "app/command_table.h"
#include "app/state.h"
#include "exchange/exchange.h"

namespace lomira {

void add_exchange_commands(CommandTable& table) {
  table.add("export_tasks", Runs::in_call, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    auto path = Args(json, "export_tasks").text("filePath");
    if (!path) return fail(path.error());
    auto done = export_tasks(*ctx.state.task_manager, *path);
    if (!done) return fail(done.error());
    return Json(nullptr);
  });

  table.add("export_selected_tasks", Runs::in_call,
            [](const Json& json, const CommandContext& ctx) -> CommandResult {
              Args args(json, "export_selected_tasks");
              auto path = args.text("filePath");
              if (!path) return fail(path.error());
              auto ids = args.text_list("taskIds");
              if (!ids) return fail(ids.error());
              auto done = export_selected_tasks(*ctx.state.task_manager, *ids, *path);
              if (!done) return fail(done.error());
              return Json(nullptr);
            });

  table.add("import_tasks", Runs::in_call, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    auto path = Args(json, "import_tasks").text("filePath");
    if (!path) return fail(path.error());
    auto tasks = import_tasks(*ctx.state.task_manager, *path, std::cout);
    if (!tasks) return fail(tasks.error());
    return to_json(*tasks);
  });
}

}  // namespace lomira
