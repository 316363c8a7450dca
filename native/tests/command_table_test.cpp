/*
 * Exercises the command table through its call entry point, using real task, identity and
 * run-history stores in a temporary data directory. The Commands fixture builds a State in SetUp.
 * Its call helper runs every submitted job inline and collects exactly one answer per call,
 * turning it into a document. Several tests check that commands.json still does not exist
 * afterwards, which shows that argument errors are returned before any save. The last test builds
 * a bare table, so queued background jobs and in-call failures can be watched directly.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "app/command_table.h"
#include "app/state.h"
#include "common/strict_json.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace lomira::test;

// Tests copy this full record and change one field at a time. The toggle test expects its status
// text to flip to a different value.
const Json kTask = parse_json_strict(R"({"id":"t1","name":"n","command":"c","category":"k",
  "schedule":{"type":"daily","time":"09:30"},"status":"运行","last_run_time":"","user":"u"})").value();

// Commands that ask the host to restart do nothing here.
struct NoHost : AppHost {
  void restart() override {}
};

// The real command table over a store and an identity in a temporary data directory.
class Commands : public testing::Test {
 protected:
  // Declared before the members below because members are initialised in declaration order, and
  // they build their paths from dir.
  TempDir dir;
  // set_autostart writes and removes its entry here, never in the user's own folder.
  ScopedEnv config_home{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
  fs::path file = dir.path() / "lomira" / "commands.json";
  NoHost host;
  State state;
  // Built with no arguments. The key-discovery test replaces it with a table given an update-check
  // address.
  CommandTable table = build_command_table();

  // The identity is created first in the data folder. The task manager starts from an empty
  // LoadedTasks. A failed ASSERT here stops the test before its body runs.
  void SetUp() override {
    Clock clock = Clock::system();
    fs::create_directories(file.parent_path());
    auto identity = UserInfoManager::create(file.parent_path(), clock);
    ASSERT_TRUE(identity) << identity.error();
    state.user_info_manager = std::make_shared<Guarded<UserInfoManager>>(std::move(identity).value());
    state.task_manager = std::make_shared<Guarded<TaskManager>>(file, dir.path() / "lomira" / "logs", LoadedTasks{}, clock);
    state.run_history = std::make_shared<RunHistory>(dir.path() / "lomira" / "logs", clock);
  }

  // The submit callback runs each job immediately, so background commands answer before table.call
  // returns. The answer callback fails the test on a second answer, and a call that never answers
  // becomes the error "unanswered".
  Result<Json> call(std::string_view name, const Json& args) {
    CommandContext ctx{state, host};
    std::optional<CommandResult> answer;
    table.call(name, args, ctx, [](std::function<void()> job) { job(); },
               [&](CommandResult r) {
                 ASSERT_FALSE(answer) << "answered twice";
                 answer = std::move(r);
               });
    return answer ? test::answer_document(*answer) : fail("unanswered");
  }
};

// The error embeds the name as given, so an empty name leaves two spaces.
TEST_F(Commands, UnknownNameIsNotFound) {
  EXPECT_EQ(call("get_task", Json::object()).error(), "Command get_task not found");
  EXPECT_EQ(call("", Json::object()).error(), "Command  not found");
}

// Each case names the offending key and then the reason. Absent keys say "missing required key",
// and wrong types say "invalid type". For example, import_tasks reads filePath, so a "file" key
// counts as missing.
TEST_F(Commands, BadArgumentsAreRefusedBeforeTheStoreIsTouched) {
  Json no_user = kTask;
  no_user.erase("user");
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases{
      {"delete_task", Json::object(),
       "invalid args `id` for command `delete_task`: command delete_task missing required key id"},
      {"add_task", {{"task", no_user}}, "invalid args `task` for command `add_task`: missing field `user`"},
      {"add_task", {{"task", "{}"}}, R"(invalid args `task` for command `add_task`: invalid type: string "{}", expected struct Task)"},
      {"update_task", {{"id", 1}, {"task", kTask}},
       "invalid args `id` for command `update_task`: invalid type: integer `1`, expected a string"},
      {"update_task", {{"id", "t1"}}, "invalid args `task` for command `update_task`: command update_task missing required key task"},
      {"toggle_task_status", {{"id", nullptr}}, "invalid args `id` for command `toggle_task_status`: invalid type: null, expected a string"},
      {"export_selected_tasks", {{"filePath", "x"}, {"taskIds", "t1"}},
       R"(invalid args `taskIds` for command `export_selected_tasks`: invalid type: string "t1", expected a sequence)"},
      {"export_selected_tasks", {{"filePath", "x"}, {"taskIds", {"t1", 2}}},
       "invalid args `taskIds` for command `export_selected_tasks`: invalid type: integer `2`, expected a string"},
      {"import_tasks", {{"file", "x"}}, "invalid args `filePath` for command `import_tasks`: command import_tasks missing required key filePath"},
      {"update_user_version", {{"version", false}},
       "invalid args `version` for command `update_user_version`: invalid type: boolean `false`, expected a string"},
  };
  // Streaming the command name labels which case failed.
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args).error(), c.error) << c.command;
  // No case may have saved anything, yet the store must still answer afterwards, and the identity
  // must still report its version.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(*call("get_tasks", Json::object()), Json::array());
  EXPECT_EQ(call("get_user_info", Json::object())->at("version"), "0.1.1");
}

// lastRunTime is not the stored field name, so it is dropped from both the answer and the file.
// The extra "source" and "x" keys are ignored too. An empty selection exports "[]".
TEST_F(Commands, ExtraKeysAreIgnored) {
  Json task = kTask;
  task["lastRunTime"] = "2025-01-01T00:00:00.000Z";
  auto added = call("add_task", {{"task", task}, {"source", "page"}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_FALSE(added->contains("lastRunTime"));
  EXPECT_EQ(read_file(file).find("lastRunTime"), std::string::npos);
  EXPECT_TRUE(call("export_selected_tasks", {{"filePath", (dir.path() / "out.json").string()}, {"taskIds", Json::array()}, {"x", 1}}));
  EXPECT_EQ(read_file(dir.path() / "out.json"), "[]");
}

// Each answer is the record as stored. Delete answers null, and a second delete of the same id
// fails.
TEST_F(Commands, ResultsAreTheStoredRecords) {
  auto added = call("add_task", {{"task", kTask}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, call("get_tasks", Json::object())->at(0));
  EXPECT_EQ(call("toggle_task_status", {{"id", "t1"}})->at("status"), "停止");
  Json changed = kTask;
  changed["name"] = "renamed";
  EXPECT_EQ(call("update_task", {{"id", "t1"}, {"task", changed}})->at("name"), "renamed");
  EXPECT_EQ(*call("delete_task", {{"id", "t1"}}), nullptr);
  EXPECT_EQ(call("delete_task", {{"id", "t1"}}).error(), "Task with id t1 not found");
}

// The keys a command declares (which lomira-cli --help lists) are the keys it reads: each
// command is called with no arguments, and every key it asks for is filled in with the first
// of a string, a flag, a list, a task, a schedule and a count its reader takes, until it asks
// for nothing more.
TEST_F(Commands, EachCommandReadsExactlyTheArgumentKeysItDeclares) {
  // Gives commands that need the data folder a real one.
  state.data_dir = file.parent_path();
  table = build_command_table({"http://127.0.0.1:9/lomira/api/check-update/", ""});  // nothing listens there
  // Candidate values tried in this order for each key the command asks for, indexed by tried.
  const std::vector<Json> values{"", false, Json::array(), kTask, kTask.at("schedule"), 20};
  // Captures the key named in an argument error. Any other answer, success or error, ends the
  // probing for that command.
  const std::regex asks_for("^invalid args `([^`]+)` for command ");
  for (const auto& [name, command] : table.commands()) {
    Json args = Json::object();
    std::vector<std::string> asked;
    std::size_t tried = 0;
    for (;;) {
      auto answer = call(name, args);
      std::smatch match;
      const std::string error = answer ? std::string() : answer.error();
      if (!std::regex_search(error, match, asks_for)) break;
      const std::string key = match[1];
      // A new key restarts at the first value. A key asked for again means the value was refused,
      // so the next one is tried. For example, if id refuses "" and then false, it gets [] as its
      // third value. After all six values are refused, the test records a failure.
      if (!args.contains(key)) {
        asked.push_back(key);
        tried = 0;
      } else if (++tried == values.size()) {
        ADD_FAILURE() << name << ": no value of `" << key << "` is taken: " << error;
        break;
      }
      args[key] = values[tried];
    }
    // The keys must be asked for in the declared order, not just as the same set.
    EXPECT_EQ(asked, command.args) << name;
  }
}

// A bare table with one background command and one in-call command. The background call only
// queues its job, and the answer arrives when the job is run. The in-call command's exception
// becomes an error answer even though the submit callback discards jobs.
TEST(CommandTableCalls, BackgroundCommandsAnswerFromTheirJobAndFailuresBecomeErrors) {
  CommandTable table;
  table.add("slow", Runs::background, [](const Json& args, const CommandContext&) -> CommandResult { return args; });
  table.add("throws", Runs::in_call,
            [](const Json&, const CommandContext&) -> CommandResult { throw std::runtime_error("boom"); });
  State state;
  NoHost host;
  CommandContext ctx{state, host};
  std::vector<std::function<void()>> jobs;
  std::vector<CommandResult> answers;
  auto answer = [&](CommandResult r) { answers.push_back(std::move(r)); };
  table.call("slow", Json{{"a", 1}}, ctx, [&](std::function<void()> job) { jobs.push_back(std::move(job)); }, answer);
  EXPECT_TRUE(answers.empty());  // the call returns before its job runs
  ASSERT_EQ(jobs.size(), 1u);
  jobs[0]();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(*test::answer_document(answers[0]), (Json{{"a", 1}}));
  table.call("throws", Json::object(), ctx, [](std::function<void()>) {}, answer);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].error(), "boom");
}

}  // namespace
}  // namespace lomira
