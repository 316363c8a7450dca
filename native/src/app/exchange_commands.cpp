// Commands that write tasks to exchange files and read them back.
#include <iostream>

#include "app/command_table.h"
#include "app/state.h"
#include "exchange/exchange.h"

namespace lomira {

void add_exchange_commands(CommandTable& table) {
  // Reads filePath, hands the whole task store to export_tasks, and answers null when the export
  // succeeds.
  table.add("export_tasks", Runs::in_call, {"filePath"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto path, Args(json, "export_tasks").text("filePath"));
    LOMIRA_TRY_STATUS(export_tasks(*ctx.state.task_manager, path));
    return Json(nullptr);
  });

  // Both arguments are read before export_selected_tasks is called, so a missing or wrongly typed
  // taskIds ends the command with the argument error text and writes nothing.
  table.add("export_selected_tasks", Runs::in_call, {"filePath", "taskIds"},
            [](const Json& json, const CommandContext& ctx) -> CommandResult {
              Args args(json, "export_selected_tasks");
              LOMIRA_TRY(auto path, args.text("filePath"));
              LOMIRA_TRY(auto ids, args.text_list("taskIds"));
              LOMIRA_TRY_STATUS(export_selected_tasks(*ctx.state.task_manager, ids, path));
              return Json(nullptr);
            });

  table.add("import_tasks", Runs::in_call, {"filePath"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto path, Args(json, "import_tasks").text("filePath"));
    // import_tasks is given std::cout as its output stream. The answer is the list of tasks it
    // returns, converted with to_json.
    LOMIRA_TRY(auto tasks, import_tasks(*ctx.state.task_manager, path, std::cout));
    return to_json(tasks);
  });
}

}  // namespace lomira
