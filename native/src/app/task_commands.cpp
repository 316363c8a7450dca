// Commands that list and edit tasks.
#include "app/command_table.h"
#include "app/state.h"
#include "common/json_writer.h"

namespace lomira {

// Like a text result: an error passes on as a failure, and a task is answered as its to_json
// document.
static CommandResult task_result(Result<Task> r) {
  if (!r) return fail(r.error());
  return to_json(*r);
}

void add_task_commands(CommandTable& table) {
  // Each task with its last run ("last_result" and "last_run"), kept in memory by the run
  // history, so the list needs no call per task.
  table.add("get_tasks", Runs::in_call, [](const Json&, const CommandContext& ctx) -> CommandResult {
    // The extras callback captures this local copy by reference, so it is valid only during this
    // command, while tasks_compact_text runs.
    const auto history = ctx.state.run_history;
    TaskExtras last_runs;
    // Without a run history, last_runs stays an empty function.
    if (history)
      last_runs = [&history](const Task& task, JsonWriter& out) { history->write_last(task.id, out); };
    // The list is written as compact text while the store is locked, and is answered as JsonText
    // so it passes on without being parsed again.
    LOMIRA_TRY(auto text, ctx.state.task_manager->lock()->tasks_compact_text(last_runs));
    return JsonText{std::move(text)};
  });

  table.add("get_task_runs", Runs::background, {"id", "limit"},
            [](const Json& json, const CommandContext& ctx) -> CommandResult {
              Args args(json, "get_task_runs");
              LOMIRA_TRY(auto id, args.text("id"));
              LOMIRA_TRY(auto limit, args.count("limit"));
              // The arguments are checked first; without a run history, valid arguments get an
              // empty list instead of an error.
              if (!ctx.state.run_history) return Json::array();
              // The limit read as a count is passed to the history unchanged.
              LOMIRA_TRY(auto runs, ctx.state.run_history->runs(id, limit));
              Json out = Json::array();
              for (const RunRecord& run : runs) out.push_back(to_json(run));
              return out;
            });

  table.add("add_task", Runs::in_call, {"task"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto task, Args(json, "add_task").task("task"));
    // The store is locked only for the add; the answer is the task as add_task returns it.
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
    // The store's preview for the parsed schedule is wrapped in Json as it is returned.
    return Json(ctx.state.task_manager->lock()->preview_next_run(schedule));
  });

  table.add("toggle_task_status", Runs::in_call, {"id"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto id, Args(json, "toggle_task_status").text("id"));
    // The answer is the task returned by toggle_task_status.
    return task_result(ctx.state.task_manager->lock()->toggle_task_status(id));
  });
}

}  // namespace lomira
