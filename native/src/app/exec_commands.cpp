// Commands that run and stop scripts and read their logs.
#include "app/command_table.h"
#include "app/greet.h"
#include "app/state.h"
#include "exec/command_executor.h"
#include "exec/task_log.h"
#include "exec/task_runner.h"

namespace lomira {

// Turns a text result into a command answer: an error passes on as a failure, and a success
// becomes a JSON string.
static CommandResult text_result(Result<std::string> r) {
  if (!r) return fail(r.error());
  return Json(std::move(r).value());
}

// The commands that take one task id.
using IdCommand = CommandResult (*)(const std::string& id, const CommandContext& ctx);

// Registers a command whose only argument is "id". The lambda captures `name` as a pointer, so
// that pointer must stay valid as long as the table does; the calls below pass string literals.
static void add_id_command(CommandTable& table, const char* name, Runs runs, IdCommand run) {
  table.add(name, runs, {"id"}, [name, run](const Json& json, const CommandContext& ctx) -> CommandResult {
    // The argument error text names the command by `name`, the same pointer that is captured.
    LOMIRA_TRY(auto id, Args(json, name).text("id"));
    return run(id, ctx);
  });
}

void add_exec_commands(CommandTable& table) {
  table.add("greet", Runs::in_call, {"name"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    LOMIRA_TRY(auto name, Args(json, "greet").text("name"));
    return text_result(greet(name, ctx.state.data_dir));
  });

  table.add("execute_command", Runs::in_call, {"command", "terminalMode", "usePowershell"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    Args args(json, "execute_command");
    LOMIRA_TRY(auto command, args.text("command"));
    LOMIRA_TRY(bool terminal_mode, args.flag("terminalMode"));
    LOMIRA_TRY(bool use_powershell, args.flag("usePowershell"));
    // The clock is copied out while the task store is locked. The lock ends with this statement,
    // so execute_command runs without holding the store.
    const Clock clock = ctx.state.task_manager->lock()->clock();
    return text_result(execute_command(command, terminal_mode, use_powershell, clock));
  });

  add_id_command(table, "execute_task", Runs::in_call, [](const std::string& id, const CommandContext& ctx) {
    // State::runs supplies both the running-task set and the run history, so the task runner can
    // record the run.
    return text_result(execute_task(*ctx.state.task_manager, ctx.state.runs(), id));
  });
  add_id_command(table, "terminate_task", Runs::in_call, [](const std::string& id, const CommandContext& ctx) {
    return text_result(terminate_task(*ctx.state.task_manager, ctx.state.runs(), id));
  });
  // Log files can be large or on a slow disk: read and emptied off the main thread.
  add_id_command(table, "get_task_log", Runs::background, [](const std::string& id, const CommandContext& ctx) {
    return text_result(get_task_log(*ctx.state.task_manager, id));
  });
  add_id_command(table, "get_task_log_tail", Runs::background,
                 [](const std::string& id, const CommandContext& ctx) -> CommandResult {
                   // A failed tail read ends the command with its error. Otherwise the answer is
                   // an object holding the text, the log's size and the omitted count.
                   LOMIRA_TRY(auto tail, get_task_log_tail(*ctx.state.task_manager, id));
                   return Json{{"text", std::move(tail.text)}, {"size", tail.size}, {"omitted", tail.omitted}};
                 });
  // The log window's live follow: what the log gained since the size it has.
  table.add("get_task_log_since", Runs::background, {"id", "offset"},
            [](const Json& json, const CommandContext& ctx) -> CommandResult {
              Args args(json, "get_task_log_since");
              LOMIRA_TRY(auto id, args.text("id"));
              // Read as a count, so the offset is an unsigned 32-bit value; get_task_log_since
              // answers with what the log gained beyond it.
              LOMIRA_TRY(auto offset, args.count("offset"));
              LOMIRA_TRY(auto gained, get_task_log_since(*ctx.state.task_manager, id, offset));
              return Json{{"text", std::move(gained.text)}, {"size", gained.size}, {"omitted", gained.omitted}};
            });
  add_id_command(table, "clear_task_log", Runs::background, [](const std::string& id, const CommandContext& ctx) -> CommandResult {
    // Runs in the background like the other log commands, and answers null once the log is
    // cleared.
    LOMIRA_TRY_STATUS(clear_task_log(*ctx.state.task_manager, id));
    return Json(nullptr);
  });
}

}  // namespace lomira
