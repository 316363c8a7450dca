#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_host.h"
#include "app/update_settings.h"
#include "common/json.h"
#include "common/result.h"
#include "task/task.h"

namespace lomira {

struct State;

struct CommandContext {
  State& state;
  AppHost& app;
};

// A command answers with a document, or with compact JSON text it wrote itself (a long list
// written straight from where it is kept), passed on as it is.
using CommandValue = std::variant<Json, JsonText>;
struct [[nodiscard]] CommandResult : Result<CommandValue> {
  using Result<CommandValue>::Result;
  CommandResult(Json value) : Result(CommandValue(std::in_place_type<Json>, std::move(value))) {}
  CommandResult(JsonText text) : Result(CommandValue(std::move(text))) {}
};
using CommandFn = std::function<CommandResult(const Json& args, const CommandContext& ctx)>;
using Answer = std::function<void(CommandResult)>;
// Runs a job on a worker thread (the shell's pool, or a thread of the command-line tool).
using RunInBackground = std::function<void(std::function<void()>)>;

// An in-call command runs to completion inside the call; a background one runs as a job
// handed to RunInBackground and answers when it ends.
enum class Runs { in_call, background };

struct Command {
  Runs runs;
  CommandFn fn;
  // The argument keys the command reads, for the command-line tool's help.
  std::vector<std::string> args;
};

class CommandTable {
 public:
  // A command without arguments, and one that reads the argument keys `args`.
  void add(std::string name, Runs runs, CommandFn fn);
  void add(std::string name, Runs runs, std::vector<std::string> args, CommandFn fn);
  const Command* find(std::string_view name) const;
  const std::map<std::string, Command, std::less<>>& commands() const { return commands_; }

  // Answers every call exactly once: an unknown name with "Command {name} not found", a
  // command that throws with its exception's text.
  void call(std::string_view name, const Json& args, const CommandContext& ctx,
            const RunInBackground& run_in_background, Answer answer) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Where a front end's calls go: the table in this process, or the core's over its socket.
// `answer` is called exactly once, from any thread.
using SendCommand = std::function<void(std::string_view name, const Json& args, Answer answer)>;
// Calls go to `table` with `ctx` (whose state and host outlive the calls), background jobs
// to `run_in_background`.
SendCommand send_to_table(const CommandTable& table, CommandContext ctx, RunInBackground run_in_background);

// The command's named arguments. Every reader fails with the argument error text:
// "invalid args `key` for command `cmd`: {reason}".
class Args {
 public:
  Args(const Json& args, std::string_view command) : args_(args), command_(command) {}

  Result<std::string> text(const char* key) const;
  Result<bool> flag(const char* key) const;
  Result<std::uint32_t> count(const char* key) const;
  Result<std::vector<std::string>> text_list(const char* key) const;
  Result<Task> task(const char* key) const;
  Result<Schedule> schedule(const char* key) const;

 private:
  Result<const Json*> get(const char* key) const;
  Error invalid(const char* key, const std::string& reason) const;

  const Json& args_;
  std::string command_;
};

// Each subsystem adds its commands to the table.
void add_task_commands(CommandTable& table);
void add_identity_commands(CommandTable& table);
void add_exchange_commands(CommandTable& table);
void add_exec_commands(CommandTable& table);
void add_update_commands(CommandTable& table, const UpdateSettings& settings);
void add_settings_commands(CommandTable& table);

// The table of every command the pages may call.
CommandTable build_command_table(const UpdateSettings& updates = build_update_settings());

}  // namespace lomira
