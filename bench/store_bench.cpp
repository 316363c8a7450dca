// The cost of the task file: saving (serialise, write a temporary file, fsync, rename),
// listing (the compact text get_tasks answers with), and loading, at several list sizes; next to them a
// plain write of the same bytes with the same flush (write, fsync) as the baseline.
//
// Files are written in a scratch folder in the current directory, so run it from a folder
// on the disk that matters. Disk latency drifts, so interleave the runs and read medians:
//   build/bench/lomira_store_bench --benchmark_enable_random_interleaving=true
//     --benchmark_repetitions=9 --benchmark_report_aggregates_only=true  (one command line)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/strict_json.h"
#include "common/json_writer.h"
#include "exec/run_history.h"
#include "exec/scheduler_pass.h"
#include "task/task_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace lomira;

// A task as the page makes them: Chinese name and category, a few lines of script, a schedule.
Task sample_task(std::size_t i) {
  Task t;
  t.id = "task_17417457" + std::to_string(10 + i);
  t.name = "每日备份 " + std::to_string(i);
  t.command = "cd \"$HOME/projects/site\" && git pull --rebase\nnpm run build 2>&1 | tee build.log\nrsync -a dist/ /srv/www/";
  t.category = i % 3 ? "部署" : "默认";
  t.schedule = {i % 2 ? "N天" : "interval", "09:30", 3, {}, 1, 30, 10, 7};
  t.status = i % 4 ? kStatusEnabled : kStatusDisabled;
  t.last_run_time = "2025-03-12 10:15:42";
  t.next_run_time = "2025-03-15T09:30:00+0800";
  t.user = "me";
  if (i % 2) t.terminate_command = "pkill -f 'npm run build'";
  return t;
}

std::vector<Task> sample_tasks(std::size_t n) {
  std::vector<Task> tasks;
  for (std::size_t i = 0; i < n; ++i) tasks.push_back(sample_task(i));
  return tasks;
}

// A scratch directory beside the build, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::current_path() / "store-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path file() const { return path_ / "commands.json"; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_SaveTasks(benchmark::State& state) {
  Scratch dir;
  const auto tasks = sample_tasks(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto saved = save_tasks(dir.file(), tasks);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  set_bytes(state, fs::file_size(dir.file()));
}

// The baseline: the same bytes written over the same file and flushed the same way.
void BM_PlainWrite(benchmark::State& state) {
  Scratch dir;
  const std::string text = tasks_to_file_text(sample_tasks(static_cast<std::size_t>(state.range(0)))).value();
  for (auto _ : state) {
    UniqueFd fd(::open(dir.file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid() || !write_all(fd.get(), text) || ::fsync(fd.get()) != 0 || !fd.close())
      state.SkipWithError("plain write failed");
  }
  set_bytes(state, text.size());
}

void BM_GetTasksCompact(benchmark::State& state) {
  Scratch dir;
  TaskManager store(dir.file(), fs::path(), LoadedTasks{sample_tasks(static_cast<std::size_t>(state.range(0)))},
                    Clock::system());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = store.tasks_compact_text();
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state, bytes);
}

void BM_LoadTaskFile(benchmark::State& state) {
  Scratch dir;
  const auto n = static_cast<std::size_t>(state.range(0));
  if (!save_tasks(dir.file(), sample_tasks(n))) state.SkipWithError("cannot write the task file");
  for (auto _ : state) {
    auto loaded = load_task_file(dir.file());
    if (!loaded || loaded->tasks.size() != n) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  set_bytes(state, fs::file_size(dir.file()));
}

// One scheduler pass over the list when nothing is due: it reads every task's next run and
// writes nothing. Compare with BM_GetTasksCompact at the same size.
void BM_SchedulerPassNoneDue(benchmark::State& state) {
  Scratch dir;
  const Clock before_every_next_run = Clock::fixed(std::chrono::sys_days{std::chrono::year{2025} / 3 / 12}, "Asia/Shanghai");
  Guarded<TaskManager> store(dir.file(), fs::path(), LoadedTasks{sample_tasks(static_cast<std::size_t>(state.range(0)))},
                             before_every_next_run);
  const RunTracking runs{RunningTasks::create(), nullptr};
  SchedulerMemory memory;
  for (auto _ : state) {
    auto report = run_scheduler_pass(store, runs, memory);
    if (!report.entries.empty() || !report.wake_at) state.SkipWithError("something was due");
    benchmark::DoNotOptimize(report);
  }
  if (fs::exists(dir.file())) state.SkipWithError("the pass wrote the task file");
}

// get_tasks with each task's last run (what the list shows), against BM_GetTasksCompact: the
// last runs are kept in memory, so the runs on record per task (second argument, loaded once
// here as at start-up) cost nothing per call.
void BM_GetTasksWithLastRuns(benchmark::State& state) {
  Scratch dir;
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto runs_per_task = static_cast<std::size_t>(state.range(1));
  std::vector<Task> tasks = sample_tasks(n);
  std::vector<std::string> ids;
  std::string records;
  for (std::size_t r = 0; r < runs_per_task; ++r)
    records += R"({"run":")" + std::to_string(r) + R"(","trigger":"schedule","mode":"background","start":"2025-03-12 09:30:00","log_offset":)" +
               std::to_string(r * 120) + "}\n" + R"({"run":")" + std::to_string(r) +
               R"(","end":"2025-03-12 09:30:04","exit_code":0,"duration_ms":4012})" + "\n";
  for (const Task& t : tasks) {
    ids.push_back(t.id);
    std::ofstream(dir.path() / (t.id + ".runs.jsonl")) << records;
  }
  RunHistory history(dir.path(), Clock::system());
  history.load(ids);
  TaskManager store(dir.file(), fs::path(), LoadedTasks{std::move(tasks)}, Clock::system());
  const TaskExtras last_runs = [&history](const Task& task, JsonWriter& out) { history.write_last(task.id, out); };
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = store.tasks_compact_text(last_runs);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state, bytes);
}

// File writes wait on the disk, so wall-clock time is what counts.
BENCHMARK(BM_SaveTasks)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetTasksCompact)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTasksWithLastRuns)->Args({1'000, 1'000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchedulerPassNoneDue)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTaskFile)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
