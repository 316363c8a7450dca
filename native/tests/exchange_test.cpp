/*
 * Tests task import and export. Some tests drive lomira-cli in a temporary home. Others call
 * import_tasks and the export functions on a Store whose clock is fixed, so new ids and times are
 * predictable. The import tests check the logged steps, the renaming of clashing names, new ids
 * and run times, and that failures before adding leave the store unchanged. The export tests check
 * the written layout, the store order, and that a failed write leaves the target file as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <sstream>

#include "common/strict_json.h"
#include "exchange/exchange.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace lomira::test;

// The same zone sets the fixed instant and the clock, so expected times carry +0800.
const char* kZone = "Asia/Shanghai";

// The tasks here ran once, long before the import.
Task make_task(std::string id, std::string name) {
  Task t = test::make_task(std::move(id), std::move(name));
  // A past run time, so the tests can show that import replaces it.
  t.last_run_time = "2024-01-01 00:00:00";
  return t;
}

// A store in a temporary directory holding `tasks`, its clock fixed at 2025-03-12 10:15:42 Shanghai time.
struct Store {
  TempDir dir;
  Guarded<TaskManager> store;
  // Constructing the store does not write commands.json, and several tests rely on it staying
  // absent.
  explicit Store(std::vector<Task> tasks)
      : store(dir.path() / "commands.json", dir.path(), LoadedTasks{std::move(tasks)},
              Clock::fixed(local_instant(kZone, "2025-03-12 10:15:42"), kZone)) {}
  fs::path path(const char* name) const { return dir.path() / name; }
  // Locks the guarded store for each read.
  std::vector<Task> tasks() { return store.lock()->get_tasks(); }
};

std::vector<std::string> names(const std::vector<Task>& tasks) {
  std::vector<std::string> out;
  for (const Task& t : tasks) out.push_back(t.name);
  return out;
}

// Two tasks are added through the CLI, so "备份" and "备份 (1)" both exist. The imported "备份" is then
// tried as "(1)" and becomes "(2)". The file is padded with newlines, and the logged length counts
// them.
TEST(Import, PrintsEveryStepAndRenamesClashingNames) {
  TempDir home;
  for (const char* name : {"备份", "备份 (1)"})
    ASSERT_EQ(run_cli(home.path(), {"add_task", Json{{"task", to_json(make_task("", name))}}.dump()}).status, 0);

  Task first = make_task("orig1", "备份");
  first.schedule.count = 2;
  Task second = make_task("orig2", "新任务");
  // An interval schedule whose count is 5 while its remaining count is 0. The import keeps that 0.
  second.schedule = {"interval", "", 0, {}, 1, 0, 5, 0};
  second.is_running = true;
  const fs::path file = home.path() / "in.json";
  write_file(file, "\n" + tasks_to_file_text({first, second}).value() + "\n");

  auto run = run_cli(home.path(), {"import_tasks", Json{{"filePath", file.string()}}.dump()});
  ASSERT_EQ(run.status, 0) << run.err;
  auto result = tasks_from_text(run.last_out_line());
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 4u);
  const Task& a = (*result)[2];
  const Task& b = (*result)[3];
  const std::string p = "[导入任务] ";
  const std::string expected = p + "开始导入文件: " + file.string() + "\n" + p + "文件内容长度: " +
                               std::to_string(read_file(file).size()) + " 字节\n" + p + "解析到 2 个任务\n" + p +
                               "当前系统中有 2 个任务\n" + p + "处理任务: 备份\n" + p +
                               "任务名称重复，尝试新名称: 备份 (1)\n" + p + "任务名称重复，尝试新名称: 备份 (2)\n" + p +
                               "准备导入任务: 备份 (2)\n" + p + "重新生成ID: " + a.id + " (原始ID: orig1)\n" + p +
                               "设置剩余执行次数: 2\n" + p + "成功添加任务: 备份 (2) (ID: " + a.id + ")\n" + p +
                               "处理任务: 新任务\n" + p + "准备导入任务: 新任务\n" + p + "重新生成ID: " + b.id +
                               " (原始ID: orig2)\n" + p + "成功添加任务: 新任务 (ID: " + b.id + ")\n" + p +
                               "成功导入 2 个任务\n" + p + "导入完成\n" + p + "当前系统中有 4 个任务\n";
  // The log is compared from its first tagged line up to the end of the second-last output line.
  // The last line is the JSON result, which is parsed separately.
  const auto body = run.out.find("[导入任务]");
  ASSERT_NE(body, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(body, run.out.rfind('\n', run.out.size() - 2) + 1 - body), expected);

  std::set<std::string> ids;
  for (const Task& t : *result) ids.insert(t.id);
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_TRUE(a.id.starts_with("task_") && b.id.starts_with("task_"));
  EXPECT_EQ(a.schedule.remaining_count, 2u);
  EXPECT_EQ(b.schedule.remaining_count, 0u);  // kept although count is 5
  EXPECT_TRUE(b.is_running);
  EXPECT_EQ(b.status, kStatusEnabled);
  EXPECT_NE(a.last_run_time, "2024-01-01 00:00:00");
  EXPECT_TRUE(a.next_run_time.has_value());
  EXPECT_EQ(tasks_from_text(read_file(data_dir(home.path()) / "commands.json")).value(), *result);
}

// Imported names are compared only with names present before the import, so the two "y" tasks both
// keep their name while "x" becomes "x (1)". Two ids made in the same fixed second differ by the
// "_2" suffix. The daily 09:30 run lands on the next day because 10:15 has already passed.
TEST(Import, ComparesWithTheNamesPresentBeforeTheImport) {
  Store s({make_task("t1", "x")});
  const fs::path file = s.path("in.json");
  write_file(file, tasks_to_file_text({make_task("a", "y"), make_task("b", "y"), make_task("c", "x")}).value());
  std::ostringstream console;
  auto result = import_tasks(s.store, file, console);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(names(*result), (std::vector<std::string>{"x", "y", "y", "x (1)"}));
  EXPECT_EQ((*result)[1].id, "task_1741745742");
  EXPECT_EQ((*result)[2].id, "task_1741745742_2");
  EXPECT_EQ((*result)[1].last_run_time, "2025-03-12 10:15:42");
  EXPECT_EQ((*result)[1].next_run_time, "2025-03-13T09:30:00+0800");
}

// Compared against a, b and a (1): "a" and "a (1)" are taken, so it becomes "a (2)". Then "b"
// becomes "b (1)", and "a (1)" becomes "a (1) (1)".
TEST(Import, ExportedTasksComeBackAsCopies) {
  Store s({make_task("t1", "a"), make_task("t2", "b"), make_task("t3", "a (1)")});
  ASSERT_TRUE(export_selected_tasks(s.store, {"t1", "t2", "t3"}, s.path("out.json")));
  std::ostringstream console;
  auto result = import_tasks(s.store, s.path("out.json"), console);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(names(*result), (std::vector<std::string>{"a", "b", "a (1)", "a (2)", "b (1)", "a (1) (1)"}));
}

// Each failure returns an error and also prints it after its step label as the last console line.
// The NUL offset is the length of the text before the NUL byte. The FIFO is refused at open time,
// so the test does not block reading it.
TEST(Import, FailuresBeforeAddingChangeNothing) {
  Store s({make_task("t1", "a")});
  write_file(s.path("object.json"), to_json(make_task("t2", "b")).dump());
  write_file(s.path("bytes.json"), "[\"\xff\"]");
  const std::string before_nul = "[" + to_json(make_task("t3", "c")).dump() + "]";
  write_file(s.path("nul.json"), before_nul + std::string(1, '\0') + "garbage");
  ::mkfifo(s.path("fifo.json").c_str(), 0644);
  struct Case {
    const char* file;
    std::string line;
    std::string error;
  };
  for (const Case& c :
       {Case{"missing.json", "打开文件失败", "Failed to open import file: No such file or directory"},
        Case{"object.json", "解析JSON失败", "Failed to parse tasks from file: invalid type: map, expected a sequence"},
        Case{"bytes.json", "读取文件内容失败", "Failed to read import file: stream did not contain valid UTF-8"},
        Case{".", "读取文件内容失败", "Failed to read import file: Is a directory"},
        Case{"nul.json", "解析JSON失败", "Failed to parse tasks from file: invalid JSON: NUL byte at offset " + std::to_string(before_nul.size())},
        Case{"fifo.json", "打开文件失败", "Failed to open import file: not a regular file"}}) {
    std::ostringstream console;
    auto result = import_tasks(s.store, s.path(c.file), console);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(console.str().ends_with("[导入任务] " + c.line + ": " + c.error + "\n")) << console.str();
  }
  // The store is unchanged and was never saved.
  EXPECT_EQ(s.tasks().size(), 1u);
  EXPECT_FALSE(fs::exists(s.path("commands.json")));
}

// Each task whose save fails is reported in its place, after its new id; it stays in the
// list for the next save, as an added task does.
TEST(Import, AFailedSaveIsReportedForEachTask) {
  // NoFileGrowth makes writes fail with "File too large" while the guard lives. The lambda ends
  // its scope before the assertions run. The task keeps its place in the list even though its save
  // failed.
  Store s({make_task("t1", "a")});
  Task counted = make_task("orig", "a");
  counted.schedule.count = 2;
  write_file(s.path("in.json"), tasks_to_file_text({counted}).value());
  std::ostringstream console;
  auto result = [&] {
    NoFileGrowth guard;
    return import_tasks(s.store, s.path("in.json"), console);
  }();
  ASSERT_TRUE(result) << result.error();
  const std::string p = "[导入任务] ";
  const std::string expected = p + "准备导入任务: a (1)\n" + p + "重新生成ID: task_1741745742 (原始ID: orig)\n" + p +
                               "设置剩余执行次数: 2\n" + p +
                               "添加任务失败: Failed to write to commands.json: File too large\n" + p +
                               "成功导入 0 个任务\n" + p + "导入完成\n" + p + "当前系统中有 2 个任务\n";
  EXPECT_TRUE(console.str().ends_with(expected)) << console.str();
  EXPECT_EQ(names(*result), (std::vector<std::string>{"a", "a (1)"}));
  EXPECT_EQ(*result, s.tasks());
  EXPECT_FALSE(fs::exists(s.path("commands.json")));
}

// An empty array still logs zero parsed and zero imported, and returns the current list.
TEST(Import, EmptyArrayAddsNothingAndReturnsTheList) {
  Store s({make_task("t1", "a")});
  write_file(s.path("empty.json"), "[]");
  std::ostringstream console;
  auto result = import_tasks(s.store, s.path("empty.json"), console);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, s.tasks());
  EXPECT_NE(console.str().find("[导入任务] 解析到 0 个任务\n"), std::string::npos);
  EXPECT_NE(console.str().find("[导入任务] 成功导入 0 个任务\n"), std::string::npos);
}

// export_tasks answers null, and its file matches commands.json byte for byte.
TEST(Export, AllTasksWriteTheLayoutOfTheTaskFile) {
  TempDir home;
  for (const char* name : {"a", "b"})
    ASSERT_EQ(run_cli(home.path(), {"add_task", Json{{"task", to_json(make_task("", name))}}.dump()}).status, 0);
  const fs::path out = home.path() / "all.json";
  auto run = run_cli(home.path(), {"export_tasks", Json{{"filePath", out.string()}}.dump()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.last_out_line(), "null");
  EXPECT_EQ(read_file(out), read_file(data_dir(home.path()) / "commands.json"));
}

TEST(Export, SelectedTasksKeepStoreOrder) {
  // The store holds the id t1 twice, so selecting t1 exports both tasks. Output follows store
  // order. Repeated and unknown ids add nothing. The final empty selection leaves "[]" in the
  // file.
  Store s({make_task("t1", "a"), make_task("t2", "b"), make_task("t1", "c"), make_task("t3", "d")});
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{{"t3", "t1"}, {"a", "c", "d"}}, Case{{"t2", "t2", "nope"}, {"b"}}, Case{{"nope"}, {}},
                        Case{{}, {}}}) {
    ASSERT_TRUE(export_selected_tasks(s.store, c.ids, s.path("out.json")));
    auto written = tasks_from_text(read_file(s.path("out.json")));
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(names(*written), c.names);
  }
  EXPECT_EQ(read_file(s.path("out.json")), "[]");
}

// Both export functions report the same write error and keep the old contents. The only entry in
// the folder is out.json, since commands.json was never saved. Once the guard is gone, the same
// export succeeds.
TEST(Export, AFailedExportLeavesTheFileAsItWas) {
  Store s({make_task("t1", "a")});
  write_file(s.path("out.json"), "what was there");
  std::string all_error, selected_error;
  {
    NoFileGrowth full_disk;
    all_error = export_tasks(s.store, s.path("out.json")).error();
    selected_error = export_selected_tasks(s.store, {"t1"}, s.path("out.json")).error();
  }
  EXPECT_EQ(all_error, "Failed to write to export file: File too large");
  EXPECT_EQ(selected_error, all_error);
  EXPECT_EQ(read_file(s.path("out.json")), "what was there");
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dir.path()), fs::directory_iterator()), 1);  // no temporary file left

  ASSERT_TRUE(export_selected_tasks(s.store, {"t1"}, s.path("out.json")));
  EXPECT_EQ(names(tasks_from_text(read_file(s.path("out.json"))).value()), std::vector<std::string>{"a"});
}

// A path whose folder is missing fails at open time with the system's error text.
TEST(Export, MissingFolderFailsToOpen) {
  Store s({make_task("t1", "a")});
  EXPECT_EQ(export_tasks(s.store, s.path("no/such/dir.json")).error(),
            "Failed to open export file: No such file or directory");
  EXPECT_EQ(export_selected_tasks(s.store, {"t1"}, s.path("no/such/dir.json")).error(),
            "Failed to open export file: No such file or directory");
}

}  // namespace
}  // namespace lomira
