// A logged background run of `seq 1 1000000` (from the call until every line and the
// completion block are in the log) against the same script redirected to a file by the
// shell; how long execute_task holds the store lock for a background run; and the memory a
// run takes that prints one line of 200 MB.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/files.h"
#include "exec/command_executor.h"
#include "exec/logged_runs.h"
#include "exec/task_runner.h"
#include "platform/process.h"
#include "task/task_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace lomira;

const char* kScript = "seq 1 1000000";

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "lomira-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// The diagnostic lines of every run would drown the figures.
struct QuietStdout {
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  ~QuietStdout() { std::cout.rdbuf(old); }
};

// Times each call of `start` alone; the run it started is then waited for, untimed.
template <class Start>
void time_each_start(benchmark::State& state, Start start) {
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    auto started = start();
    auto end = std::chrono::steady_clock::now();
    if (!started) state.SkipWithError(started.error().c_str());
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    finish_logged_runs();
  }
}

void BM_LoggedRun(benchmark::State& state) {
  const fs::path dir = make_temp_dir();
  const fs::path log = dir / "task.log";
  const std::string command = std::string(kScript) + " >> '" + log.string() + "' 2>&1";
  const Clock clock = Clock::system();
  QuietStdout quiet;
  for (auto _ : state) {
    fs::remove(log);
    auto started = execute_command(command, false, false, clock);
    if (!started) state.SkipWithError(started.error().c_str());
    finish_logged_runs();
  }
  state.counters["log_bytes"] = static_cast<double>(fs::file_size(log));
  fs::remove_all(dir);
}
BENCHMARK(BM_LoggedRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ShellRedirect(benchmark::State& state) {
  const fs::path dir = make_temp_dir();
  const fs::path out = dir / "task.log";
  const std::string command = std::string(kScript) + " >> '" + out.string() + "' 2>&1";
  for (auto _ : state) {
    fs::remove(out);
    auto child = platform::spawn({"sh", "-c", command});
    if (!child || !child->wait()) state.SkipWithError("sh failed");
  }
  state.counters["log_bytes"] = static_cast<double>(fs::file_size(out));
  fs::remove_all(dir);
}
BENCHMARK(BM_ShellRedirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The executor's share of that: the call alone, from the call until the child and its
// writers have been started.
void BM_LoggedStart(benchmark::State& state) {
  const fs::path dir = make_temp_dir();
  const std::string command = std::string(kScript) + " >> '" + (dir / "task.log").string() + "' 2>&1";
  const Clock clock = Clock::system();
  QuietStdout quiet;
  time_each_start(state, [&] { return execute_command(command, false, false, clock); });
  fs::remove_all(dir);
}
BENCHMARK(BM_LoggedStart)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(30);

// The store lock is taken first and released last by execute_task, so the call's duration
// is the time it is held: lookup, stamps, the save of commands.json and the start.
void BM_ExecuteTaskStoreLock(benchmark::State& state) {
  const fs::path dir = make_temp_dir();
  fs::create_directories(dir / "logs");
  std::vector<Task> tasks;
  for (int i = 0; i < 50; ++i) {
    Task t;
    t.id = "task_" + std::to_string(i);
    t.name = "n";
    t.command = kScript;
    t.schedule.type = "daily";
    t.schedule.time = "08:00";
    t.status = "运行";
    tasks.push_back(t);
  }
  Guarded<TaskManager> store(dir / "commands.json", dir / "logs", LoadedTasks{std::move(tasks)}, Clock::system());
  // Arg 1: the run is on record (its start line written as it starts); 0: no records.
  const RunTracking runs{RunningTasks::create(),
                         state.range(0) ? std::make_shared<RunHistory>(dir / "logs", Clock::system()) : nullptr};
  QuietStdout quiet;
  time_each_start(state, [&] { return execute_task(store, runs, "task_49"); });
  fs::remove_all(dir);
}
BENCHMARK(BM_ExecuteTaskStoreLock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(30);

// Recording one run alone: its start line and its end line, each one append.
void BM_RecordRun(benchmark::State& state) {
  const fs::path dir = make_temp_dir();
  RunHistory history(dir, Clock::system());
  for (auto _ : state) history.end(history.begin("task_1", "manual", "background", 0, ::getpid()), {0, false, 0});
  fs::remove_all(dir);
}
BENCHMARK(BM_RecordRun)->Unit(benchmark::kMicrosecond);

// The peak memory of this process (VmHWM, reset first) while a logged run prints 200 MB
// without a line feed: the reader holds a bounded piece of the line, not all of it.
std::size_t peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  return 0;
}

void BM_LongLinePeakMemory(benchmark::State& state) {
  const fs::path dir = make_temp_dir();
  const fs::path log = dir / "task.log";
  const std::string command = "head -c 200000000 /dev/zero | tr '\\0' x >> '" + log.string() + "' 2>&1";
  const Clock clock = Clock::system();
  QuietStdout quiet;
  std::size_t before = 0, peak = 0;
  for (auto _ : state) {
    fs::remove(log);
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM starts again from the current size
    before = peak_rss_kib();
    auto started = execute_command(command, false, false, clock);
    if (!started) state.SkipWithError(started.error().c_str());
    finish_logged_runs();
    peak = peak_rss_kib();
  }
  state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024;
  state.counters["rss_peak_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["log_bytes"] = static_cast<double>(fs::file_size(log));
  fs::remove_all(dir);
}
BENCHMARK(BM_LongLinePeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
