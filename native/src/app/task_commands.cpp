// Commands that list and edit tasks.
#include "app/command_table.h"

namespace lomira {

static CommandResult task_result(Result<Task> r) {
  if (!r) return fail(r.error());
  return to_json(*r);
}

void add_task_commands(CommandTable& table) {
  table.add("get_tasks", Runs::dispatch, [](const Json&, const CommandContext& ctx) -> CommandResult {
    auto text = ctx.state.task_manager->lock()->tasks_compact_text();
    if (!text) return fail(text.error());
    return JsonText{std::move(text).value()};
  });

  table.add("add_task", Runs::dispatch, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    auto task = Args(json, "add_task").task("task");
    if (!task) return fail(task.error());
    return task_result(ctx.state.task_manager->lock()->add_task(std::move(task).value()));
  });

  table.add("update_task", Runs::dispatch, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    Args args(json, "update_task");
    auto id = args.text("id");
    if (!id) return fail(id.error());
    auto task = args.task("task");
    if (!task) return fail(task.error());
    return task_result(ctx.state.task_manager->lock()->update_task(*id, std::move(task).value()));
  });

  table.add("delete_task", Runs::dispatch, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    auto id = Args(json, "delete_task").text("id");
    if (!id) return fail(id.error());
    auto deleted = ctx.state.task_manager->lock()->delete_task(*id);
    if (!deleted) return fail(deleted.error());
    return Json(nullptr);
  });

  table.add("toggle_task_status", Runs::dispatch, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    auto id = Args(json, "toggle_task_status").text("id");
    if (!id) return fail(id.error());
    return task_result(ctx.state.task_manager->lock()->toggle_task_status(*id));
  });
}

}  // namespace lomira
