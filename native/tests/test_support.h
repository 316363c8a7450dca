#pragma once

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "common/clock.h"
#include "task/task.h"

namespace lomira::test {

namespace fs = std::filesystem;

// A fresh directory removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text);

// A task as the tests add it: "echo hi" in 默认, daily at 09:30 unless told, enabled, of
// user "me", never run.
Task make_task(std::string id, std::string name, Schedule schedule = {"daily", "09:30"});

// The instant a local wall-clock time "YYYY-MM-DD HH:MM:SS[.ffffff]" names in a zone.
SysTime local_instant(const std::string& zone, const std::string& wall_clock);

// Sets an environment variable of this process (or, given no value, unsets it) for as long
// as it lives, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// This process's PATH with `dir` searched first.
std::string path_with_first(const fs::path& dir);

// Writes to regular files fail with EFBIG while this is alive; works for root too.
class NoFileGrowth {
 public:
  NoFileGrowth();
  ~NoFileGrowth();
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// A command's answer as the page reads it: text the command wrote itself is parsed back.
Result<Json> answer_document(const CommandResult& result);

// One run of lomira-cli with XDG_DATA_HOME (and HOME) pointing into `home`.
struct CliRun {
  int status = -1;
  bool timed_out = false;
  std::string out;
  std::string err;
  std::string last_out_line() const;
  std::string last_err_line() const;
};
CliRun run_cli(const fs::path& home, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});
// The same with another build of the tool (such as lomira-cli-test-updates).
CliRun run_cli_program(const fs::path& program, const fs::path& home, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {});
// The same, killed when it has not ended within `limit` (then `timed_out` is set).
CliRun run_cli_within(std::chrono::milliseconds limit, const fs::path& home, const std::vector<std::string>& args);

// The data directory lomira-cli uses for `home`.
inline fs::path data_dir(const fs::path& home) { return home / "data" / "lomira"; }

}  // namespace lomira::test
