// What the tool asks of the file system when it saves, seen through strace: temporary
// files are created with their final mode, every rename is followed by a sync of its
// folder, and a kept-aside copy is flushed before it is relied on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <sstream>

#include "common/strict_json.h"
#include "task/task.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace lomira::test;

struct Call {
  std::string name;
  std::string args;
  long result;
};

std::vector<Call> traced_calls(const std::string& trace) {
  static const std::regex line(R"(^\d+ +(\w+)\((.*)\) += (-?\d+).*$)");
  std::vector<Call> calls;
  std::istringstream in(trace);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line)) calls.push_back({m[1], m[2], std::stol(m[3])});
  }
  return calls;
}

std::string quoted_path_of(const std::string& args) {
  const auto open = args.find('"');
  const auto close = args.find('"', open + 1);
  return open == std::string::npos || close == std::string::npos ? "" : args.substr(open + 1, close - open - 1);
}

bool strace_works() {
  TempDir scratch;
  const std::string command = "strace -f -o " + (scratch.path() / "t").string() + " true >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(Durability, SavesCreateWithTheFinalModeSyncFoldersAndKeptCopies) {
  if (!strace_works()) GTEST_SKIP() << "strace is not available or may not trace here";
  TempDir home, scratch;
  const fs::path data = data_dir(home.path());
  write_file(data / "commands.json", "{}");  // unreadable: kept aside by the first save
  fs::permissions(data / "commands.json", fs::perms::owner_read | fs::perms::owner_write);
  const fs::path trace = scratch.path() / "trace";
  Task task;
  task.name = "n";
  task.command = "true";
  task.schedule = {"daily", "09:30"};
  auto run = run_cli_program("/usr/bin/strace",
                             home.path(),
                             // LeakSanitizer can't run under a tracer; sanitizer builds switch it off here.
                             {"-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace.string(), "-e",
                              "trace=openat,rename,link,fsync,close",
                              LOMIRA_CLI_PATH, "add_task", dump_json(Json{{"task", to_json(task)}}, -1).value()});
  ASSERT_EQ(run.status, 0) << run.err;

  const auto calls = traced_calls(read_file(trace));
  std::map<long, std::string> open_files;  // descriptor → path
  std::map<std::string, bool> synced;      // path → flushed before it was closed
  int renames = 0, folder_syncs_after_rename = 0;
  bool rename_pending = false;
  std::string commands_temp_mode;
  for (const Call& c : calls) {
    if (c.name == "openat" && c.result >= 0) {
      const std::string path = quoted_path_of(c.args);
      open_files[c.result] = path;
      if (path.find(".commands.json.") != std::string::npos && path.ends_with(".lomira-tmp") &&
          path.find("broken") == std::string::npos)
        commands_temp_mode = c.args.substr(c.args.rfind(", ") + 2);
      if (rename_pending && path == data.string() && c.args.find("O_DIRECTORY") != std::string::npos) {
        rename_pending = false;
        open_files[c.result] = "folder";
      }
    } else if (c.name == "fsync" && c.result == 0) {
      const long fd = std::stol(c.args);
      if (open_files[fd] == "folder") ++folder_syncs_after_rename;
      synced[open_files[fd]] = true;
    } else if (c.name == "rename" && c.result == 0) {
      ++renames;
      rename_pending = true;
    }
  }
  EXPECT_EQ(commands_temp_mode, "0600");  // the mode of the file it replaces, from the start
  EXPECT_EQ(renames, 2);                   // the kept-aside copy and commands.json
  EXPECT_EQ(folder_syncs_after_rename, renames);
  bool copy_synced = false;
  for (const auto& [path, flushed] : synced)
    if (path.find("commands.json.broken-") != std::string::npos && flushed) copy_synced = true;
  EXPECT_TRUE(copy_synced);
  EXPECT_EQ(fs::status(data / "commands.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace lomira
