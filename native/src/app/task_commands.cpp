// Commands that list and edit tasks.
#include "app/command_table.h"
#include "app/state.h"

namespace lomira {

static CommandResult task_result(Result<Task> r) {
  if (!r) return fail(r.error());
  return to_json(*r);
}

void add_task_commands(CommandTable& table) {
  table.add("get_tasks", Runs::in_call, [](const Json&, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto text, ctx.state.task_manager->lock()->tasks_compact_text());
    return JsonText{std::move(text)};
  });

  table.add("add_task", Runs::in_call, {"task"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto task, Args(json, "add_task").task("task"));
    return task_result(ctx.state.task_manager->lock()->add_task(std::move(task)));
  });

  table.add("update_task", Runs::in_call, {"id", "task"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    Args args(json, "update_task");
    LOMIRA_TRY(auto id, args.text("id"));
    LOMIRA_TRY(auto task, args.task("task"));
    return task_result(ctx.state.task_manager->lock()->update_task(id, std::move(task)));
  });

  table.add("delete_task", Runs::in_call, {"id"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto id, Args(json, "delete_task").text("id"));
    LOMIRA_TRY_STATUS(ctx.state.task_manager->lock()->delete_task(id));
    return Json(nullptr);
  });

  // The next run the store would give a schedule being edited, for the form to show.
  table.add("preview_next_run", Runs::in_call, {"schedule"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto schedule, Args(json, "preview_next_run").schedule("schedule"));
    return Json(ctx.state.task_manager->lock()->preview_next_run(schedule));
  });

  table.add("toggle_task_status", Runs::in_call, {"id"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto id, Args(json, "toggle_task_status").text("id"));
    return task_result(ctx.state.task_manager->lock()->toggle_task_status(id));
  });
}

}  // namespace lomira
