/*
 * Runs the lomira-cli program as a child through run_cli, with a fresh temporary home each time,
 * and checks its exit status, standard output, standard error and the files left in the data
 * directory. Together the tests cover the two identity lines printed at start-up followed by the
 * command's compact JSON, errors on standard error with status 1, reuse of an existing data
 * directory, and removal of temporary files left by dead processes. They also cover fatal start-up
 * errors with status 101, and --help, --version and usage errors, which answer with status 0 or 2
 * before any start-up takes place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "app/command_table.h"
#include "common/strict_json.h"
#include "identity/user_info.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace lomira::test;

// getline drops each line feed and adds no empty entry after a final one, so "a\nb\n" gives two
// entries and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(LomiraCli, PrintsTheIdentityThenTheCompactResult) {
  TempDir home;
  auto run = run_cli(home.path(), {"get_tasks"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The identity lines must show the UUID and install time that start-up wrote into
  // user_info.json. A command that only reads tasks leaves commands.json uncreated.
  auto info = user_info_from_text(read_file(data_dir(home.path()) / "user_info.json"));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{"[用户信息] UUID: " + info->uuid + ", 安装时间: " + info->install_time +
                                          ", 版本: 0.1.1, 平台: linux, 架构: x86_64",
                                      "[用户信息将通过服务器日志发送] 完整用户信息已准备就绪", "[]"}));
  EXPECT_TRUE(fs::is_directory(data_dir(home.path()) / "logs"));
  EXPECT_FALSE(fs::exists(data_dir(home.path()) / "commands.json"));
}

TEST(LomiraCli, ErrorIsTheLastLineOnStandardError) {
  TempDir home;
  auto run = run_cli(home.path(), {"toggle_task_status", R"({"id":"x"})"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Task with id x not found\n");
  // Even when a command fails, start-up has already printed its two lines; the error text alone
  // goes to standard error.
  EXPECT_EQ(lines(run.out).size(), 2u);  // the start-up lines only
}

TEST(LomiraCli, ExistingDataDirectoryIsUsedUnchangedAndLogsIsRecreated) {
  TempDir home;
  const auto dir = data_dir(home.path());
  write_file(dir / "notes.txt", "mine");
  ASSERT_EQ(run_cli(home.path(), {"get_tasks"}).status, 0);
  // Removing the empty logs directory between the runs shows that every start recreates it, while
  // unrelated files in the data directory are left alone.
  fs::remove(dir / "logs");
  ASSERT_EQ(run_cli(home.path(), {"get_tasks"}).status, 0);
  EXPECT_TRUE(fs::is_directory(dir / "logs"));
  EXPECT_EQ(read_file(dir / "notes.txt"), "mine");
}

TEST(LomiraCli, StartRemovesTemporaryFilesOfRunsThatAreGone) {
  TempDir home;
  // The child is reaped before its PID is used, so that PID names a process known to be gone.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  const fs::path data = data_dir(home.path()), downloads = home.path() / "Downloads";
  const std::vector<fs::path> stale = {data / ("commands.json.tmp-" + dead + "-0"),
                                       data / (".commands.json." + dead + "-3.lomira-tmp"),
                                       data / (".user_info.json." + dead + "-0.lomira-tmp"),
                                       downloads / (".lomira-0.2.0.deb." + dead + "-0.lomira-tmp")};
  // Kept files show how narrow the matching is: files of a living PID, a ".tmp-" name on any file
  // other than commands.json, and a non-numeric PID all survive.
  const std::vector<fs::path> kept = {data / (".commands.json." + alive + "-0.lomira-tmp"),
                                      data / ("notes.tmp-" + dead + "-1"), downloads / ("report.tmp-" + dead + "-0"),
                                      downloads / (".lomira-0.2.0.deb.x-0.lomira-tmp")};
  for (const auto& file : stale) write_file(file, "partly written");
  for (const auto& file : kept) write_file(file, "mine");
  auto run = run_cli(home.path(), {"get_tasks"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_EQ(read_file(file), "mine") << file;
}

TEST(LomiraCli, FatalStartUpErrorsExitWith101) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& home)> prepare;
    std::string error;
  };
  const std::vector<Case> cases{
      {"data home under a file", [](const fs::path& home) { write_file(home / "data", ""); },
       "Failed to create app data directory: Not a directory"},
      {"logs is a file", [](const fs::path& home) { write_file(data_dir(home) / "logs", ""); },
       "Failed to create logs directory: Not a directory"},
      {"commands.json is a directory",
       [](const fs::path& home) { fs::create_directories(data_dir(home) / "commands.json"); },
       "Failed to read commands.json: Is a directory"},
      {"commands.json not UTF-8", [](const fs::path& home) { write_file(data_dir(home) / "commands.json", "[\"\xc3\"]"); },
       "Failed to read commands.json: stream did not contain valid UTF-8"},
      // Special files end start-up at once instead of holding it forever.
      {"commands.json is a FIFO",
       [](const fs::path& home) {
         // The data directory must exist before mkfifo can place a FIFO in it.
         fs::create_directories(data_dir(home));
         ::mkfifo((data_dir(home) / "commands.json").c_str(), 0644);
       },
       "Failed to open commands.json: not a regular file"},
      {"user_info.json is a FIFO",
       [](const fs::path& home) {
         fs::create_directories(data_dir(home));
         ::mkfifo((data_dir(home) / "user_info.json").c_str(), 0644);
       },
       "无法打开用户信息文件: not a regular file"},
  };
  for (const Case& c : cases) {
    TempDir home;
    c.prepare(home.path());
    // The 20-second bound turns a start-up that blocks on a FIFO into timed_out instead of a hung
    // test.
    auto run = run_cli_within(std::chrono::seconds(20), home.path(), {"get_tasks"});
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.status, 101) << c.what;
    EXPECT_EQ(run.err, c.error + "\n") << c.what;
    EXPECT_EQ(run.out, "") << c.what;
  }
}

// --help and --version answer without a start-up: no data directory is made.
TEST(LomiraCli, HelpListsEveryCommandOfTheTableWithItsArgumentKeys) {
  TempDir home;
  auto run = run_cli(home.path(), {"--help"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("Usage: lomira-cli COMMAND [ARGS_JSON]\n")) << run.out;
  // Under the heading, each command on a line of its own: the name, then its argument keys.
  const std::vector<std::string> out = lines(run.out);
  auto line = std::find(out.begin(), out.end(), "Commands and their argument keys:");
  ASSERT_NE(line, out.end()) << run.out;
  std::map<std::string, std::string> listed;
  // Lines are read until the first blank line. The key words are joined without spaces, so
  // "filePath, taskIds" and "filePath,taskIds" both compare equal to the comma-joined args of the
  // table.
  for (++line; line != out.end() && !line->empty(); ++line) {
    std::istringstream words(*line);
    std::string name, keys, key;
    words >> name;
    while (words >> key) keys += key;
    // A command listed twice fails the test.
    EXPECT_TRUE(listed.emplace(name, keys).second) << name;
  }
  const CommandTable table = build_command_table();
  // With the counts equal and every table entry matched, help has neither extra nor missing
  // commands.
  ASSERT_EQ(listed.size(), table.commands().size()) << run.out;
  for (const auto& [name, command] : table.commands()) {
    std::string keys;
    for (const auto& k : command.args) keys += keys.empty() ? k : "," + k;
    EXPECT_EQ(listed[name], keys) << name;
  }
  EXPECT_EQ(listed["export_selected_tasks"], "filePath,taskIds");
  EXPECT_EQ(listed["get_tasks"], "");
  EXPECT_FALSE(fs::exists(home.path() / "data"));
}

TEST(LomiraCli, VersionIsTheBuildsVersion) {
  TempDir home;
  auto run = run_cli(home.path(), {"--version"});
  EXPECT_EQ(run.status, 0);
  // This is the same version that the identity line printed by start-up carries.
  EXPECT_EQ(run.out, "lomira-cli 0.1.1\n");
  EXPECT_FALSE(fs::exists(home.path() / "data"));
}

TEST(LomiraCli, WrongArgumentCountsAreAUsageError) {
  TempDir home;
  // Both no arguments and three arguments are refused before start-up, so no data directory
  // appears.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"get_tasks", "{}", "{}"}}) {
    auto run = run_cli(home.path(), args);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_EQ(run.err, "usage: lomira-cli COMMAND [ARGS_JSON] (lomira-cli --help lists the commands)\n");
  }
  EXPECT_FALSE(fs::exists(home.path() / "data"));
}

TEST(LomiraCli, UnreadableArgumentsAreAUsageError) {
  TempDir home;
  auto run = run_cli(home.path(), {"get_tasks", "{"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("invalid ARGS_JSON: ")) << run.err;
  // ARGS_JSON is parsed before start-up, so unreadable JSON exits with status 2 and leaves no data
  // directory.
  EXPECT_FALSE(fs::exists(data_dir(home.path())));
}

}  // namespace
}  // namespace lomira
