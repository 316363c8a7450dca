/*
 * Holds the app's commands by name and dispatches calls to them. build_command_table fills one
 * table from each command group. call looks a name up and either runs the command at once or hands
 * it to run_in_background; either way the result reaches the caller only through the answer
 * callback. Args reads a command's JSON arguments by key and puts the key and command name in
 * front of every refusal.
 */
#include "app/command_table.h"

#include <exception>

#include "common/strict_json.h"

namespace lomira {

void CommandTable::add(std::string name, Runs runs, CommandFn fn) { add(std::move(name), runs, {}, std::move(fn)); }

void CommandTable::add(std::string name, Runs runs, std::vector<std::string> args, CommandFn fn) {
  // Because of insert_or_assign, adding a name twice keeps only the latest entry, so a caller can
  // wrap an existing command by adding it again under the same name.
  commands_.insert_or_assign(std::move(name), Command{runs, std::move(fn), std::move(args)});
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

// No exception reaches the answer callback: a std::exception becomes its what() text, and anything
// else becomes "unknown error".
static CommandResult run_guarded(const Command& command, const Json& args, const CommandContext& ctx) {
  try {
    return command.fn(args, ctx);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unknown error");
  }
}

void CommandTable::call(std::string_view name, const Json& args, const CommandContext& ctx,
                        const RunInBackground& run_in_background, Answer answer) const {
  const Command* command = find(name);
  if (!command) {
    answer(fail("Command " + std::string(name) + " not found"));
    return;
  }
  if (command->runs == Runs::in_call) {
    answer(run_guarded(*command, args, ctx));
    return;
  }
  // The job holds a pointer into the table but copies args and ctx, so the table must outlive
  // every queued job, while the caller's args need not.
  run_in_background([command, args, ctx, answer = std::move(answer)] { answer(run_guarded(*command, args, ctx)); });
}

SendCommand send_to_table(const CommandTable& table, CommandContext ctx, RunInBackground run_in_background) {
  // The table is captured by reference, so it must outlive the returned function.
  return [&table, ctx, run_in_background = std::move(run_in_background)](std::string_view name, const Json& args,
                                                                          Answer answer) {
    table.call(name, args, ctx, run_in_background, std::move(answer));
  };
}

CommandTable build_command_table(const UpdateSettings& updates) {
  CommandTable table;
  add_task_commands(table);
  add_identity_commands(table);
  add_exchange_commands(table);
  add_exec_commands(table);
  add_update_commands(table, updates);
  add_settings_commands(table);
  return table;
}

Error Args::invalid(const char* key, const std::string& reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

Result<const Json*> Args::get(const char* key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  // Args that are not an object and an absent key both end here. For key "id" of command "x" the
  // text reads "invalid args `id` for command `x`: command x missing required key id".
  return invalid(key, "command " + command_ + " missing required key " + key);
}

Result<std::string> Args::text(const char* key) const {
  LOMIRA_TRY(const Json* v, get(key));
  auto r = read_text(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<bool> Args::flag(const char* key) const {
  LOMIRA_TRY(const Json* v, get(key));
  auto r = read_flag(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::uint32_t> Args::count(const char* key) const {
  LOMIRA_TRY(const Json* v, get(key));
  auto r = read_count(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::vector<std::string>> Args::text_list(const char* key) const {
  LOMIRA_TRY(const Json* v, get(key));
  const Json& list = *v;
  // One bad element refuses the whole list, and no partial list is returned.
  if (!list.is_array()) return invalid(key, "invalid type: " + describe_json_value(list) + ", expected a sequence");
  std::vector<std::string> out;
  for (const Json& item : list) {
    auto r = read_text(item);
    if (!r) return invalid(key, r.error());
    out.push_back(std::move(r).value());
  }
  return out;
}

Result<Task> Args::task(const char* key) const {
  LOMIRA_TRY(const Json* v, get(key));
  auto r = task_from_json(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<Schedule> Args::schedule(const char* key) const {
  LOMIRA_TRY(const Json* v, get(key));
  auto r = schedule_from_json(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

}  // namespace lomira
