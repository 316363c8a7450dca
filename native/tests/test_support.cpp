/*
 * Implements the helpers the native tests share: temporary directories, whole-file reads and
 * writes, scoped environment changes, test tasks and instants, a file-size guard, and runs of the
 * built CLI. run_cli, run_cli_program and run_cli_within all go through run_program. It copies
 * this process's environment, points HOME and XDG_DATA_HOME into the given home, and lays the
 * caller's variables over them. It then spawns the program with stdin from /dev/null and stdout
 * and stderr sent to files, waits, and reads the files back into a CliRun. ScopedEnv and
 * NoFileGrowth change process-wide state and put it back in their destructors, so overlapping
 * instances restore correctly only when destroyed in reverse order.
 */
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <date/tz.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Gives run_program the whole current environment to copy.
extern char** environ;

namespace lomira::test {

// mkdtemp replaces the trailing X's in place and creates the directory, so the pattern must be a
// writable buffer. On failure it throws rather than leave path_ empty.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "lomira-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing; a directory that cannot be removed
  // is left behind silently.
  std::error_code ec;
  // Make read-only leftovers removable.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// The stream state is never checked, so a missing file reads as an empty string. Binary mode keeps
// bytes unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates any missing parent directories, then replaces the file's contents.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The old value is saved before any change, and old_ tells an unset variable apart from an empty
// one. name_ keeps the caller's pointer, so the name must outlive this object, as string literals
// do.
ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_, old_->c_str(), 1);
  else ::unsetenv(name_);
}

// With PATH unset the result ends in a colon, for example /tmp/x/bin: .
std::string path_with_first(const fs::path& dir) {
  const char* path = std::getenv("PATH");
  return dir.string() + ":" + (path ? path : "");
}

// Fills only the fields shown; every other field keeps Task's own default.
Task make_task(std::string id, std::string name, Schedule schedule) {
  Task t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.command = "echo hi";
  t.category = "默认";
  t.schedule = std::move(schedule);
  t.status = kStatusEnabled;
  t.user = "me";
  return t;
}

// sscanf must fill all six fields, so a time without seconds throws. Seconds are read as a double
// and rounded to the nearest microsecond: 07.25 gives 7,250,000 µs. A wall time that occurs twice
// in the zone resolves to its earlier instant.
SysTime local_instant(const std::string& zone, const std::string& wall_clock) {
  int y, mo, d, h, mi;
  double s;
  if (std::sscanf(wall_clock.c_str(), "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s) != 6)
    throw std::runtime_error("bad wall clock " + wall_clock);
  auto micros = std::chrono::microseconds{static_cast<long long>(s * 1e6 + 0.5)};
  auto local = date::local_days{date::year{y} / mo / d} + std::chrono::hours{h} + std::chrono::minutes{mi} + micros;
  auto sys = date::locate_zone(zone)->to_sys(local, date::choose::earliest);
  // Converts to the system clock's own precision, which is the precision SysTime uses.
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys);
}

// Trailing newlines are stripped first, so "a\nb\n\n" gives "b". Text without a newline comes back
// whole.
static std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  auto pos = t.rfind('\n');
  return pos == std::string::npos ? t : t.substr(pos + 1);
}

std::string CliRun::last_out_line() const { return last_line(out); }
std::string CliRun::last_err_line() const { return last_line(err); }

// SIGXFSZ is ignored first, so going over the limit makes a write fail with EFBIG instead of
// killing the process. Only the soft limit drops to 0; the hard limit stays, which lets the
// destructor raise the soft limit again.
NoFileGrowth::NoFileGrowth() {
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_);
  rlimit none = old_;
  none.rlim_cur = 0;
  ::setrlimit(RLIMIT_FSIZE, &none);
}

// The limit is restored before the default signal action, so no size signal can arrive with its
// default action while the limit is still 0.
NoFileGrowth::~NoFileGrowth() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, old_handler_);
}

static CliRun run_program(const fs::path& program, const fs::path& home, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, std::chrono::milliseconds limit);

CliRun run_cli(const fs::path& home, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
  // A zero limit means waiting for the program without any bound.
  return run_program(LOMIRA_CLI_PATH, home, args, env, std::chrono::milliseconds::zero());
}

CliRun run_cli_program(const fs::path& program, const fs::path& home, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  return run_program(program, home, args, env, std::chrono::milliseconds::zero());
}

CliRun run_cli_within(std::chrono::milliseconds limit, const fs::path& home, const std::vector<std::string>& args) {
  return run_program(LOMIRA_CLI_PATH, home, args, {}, limit);
}

// Runs the tool and waits for it; with a non-zero `limit`, kills it once that has passed.
static CliRun run_program(const fs::path& program, const fs::path& home, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, std::chrono::milliseconds limit) {
  // Variables are merged in a map, in this order: this process's environment, then HOME and
  // XDG_DATA_HOME, then env. A caller can therefore override even HOME. Entries without '=' are
  // dropped, and the child sees its variables sorted by name.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars["HOME"] = home.string();
  vars["XDG_DATA_HOME"] = (home / "data").string();
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argv point into env_text and argv_text, which must stay alive and unchanged until
  // posix_spawn returns.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  // out_dir lives until the files have been read at the end. Files, unlike pipes, need no reader
  // while the child runs, so the wait below cannot stall on a full pipe.
  TempDir out_dir;
  const auto out_path = out_dir.path() / "out", err_path = out_dir.path() / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  // posix_spawn takes argv[0] as a path and does not search PATH. The exception text names
  // lomira-cli even when another program failed to start.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start lomira-cli");
  int status = 0;
  CliRun run;
  if (limit == std::chrono::milliseconds::zero()) {
    // Retries a wait interrupted by a signal until the child is reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms. After the deadline it sends SIGKILL and then does a blocking wait, so the
    // child is reaped and status describes the kill.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A child ended by a signal, including a timeout kill, reports status -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

// An error result becomes a failed Result with the same text. Text the command wrote itself is
// parsed as JSON, and a Json value is returned as it is.
Result<Json> answer_document(const CommandResult& result) {
  if (!result) return fail(result.error());
  if (const auto* text = std::get_if<JsonText>(&*result)) return Json::parse(text->text);
  return std::get<Json>(*result);
}

}  // namespace lomira::test
