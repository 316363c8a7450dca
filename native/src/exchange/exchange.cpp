/*
 * Moves tasks between the task store and exchange files. An export serialises a copy of the
 * store's list, optionally filtered by id, and replaces the file. An import reads and parses the
 * file first, then keeps the store locked across all additions. It renames names that clash, adds
 * each task through import_task and writes progress lines to the console stream.
 */
#include "exchange/exchange.h"

#include <algorithm>

#include "common/files.h"

namespace lomira {
namespace {

Status write_export_file(const std::filesystem::path& file, const std::vector<Task>& tasks) {
  auto text = tasks_to_file_text(tasks);
  if (!text) return fail("Failed to serialize tasks: " + text.error());
  // A failed export leaves what the chosen file held before.
  if (auto written = replace_file(file, *text); !written) return file_error("export file", written.failure());
  return ok();
}

}  // namespace

Status export_tasks(Guarded<TaskManager>& store, const std::filesystem::path& file) {
  // The store stays locked for the whole file write.
  auto manager = store.lock();
  return write_export_file(file, manager->get_tasks());
}

Status export_selected_tasks(Guarded<TaskManager>& store, const std::vector<std::string>& task_ids,
                             const std::filesystem::path& file) {
  auto manager = store.lock();
  std::vector<Task> tasks = manager->get_tasks();
  // Only tasks whose id is listed stay, in store order. Listed ids not in the store are ignored,
  // and a repeated id does not duplicate a task.
  std::erase_if(tasks, [&task_ids](const Task& t) {
    return std::find(task_ids.begin(), task_ids.end(), t.id) == task_ids.end();
  });
  return write_export_file(file, tasks);
}

Result<std::vector<Task>> import_tasks(Guarded<TaskManager>& store, const std::filesystem::path& file,
                                       std::ostream& console) {
  const std::string prefix = "[导入任务] ";
  console << prefix << "开始导入文件: " << file.string() << "\n";

  auto text = read_text_file(file);
  if (!text) {
    Error failed = file_error("import file", text.failure());
    console << prefix << (text.failure().step == FileStep::open ? "打开文件失败: " : "读取文件内容失败: ") << failed.text
            << "\n";
    return failed;
  }
  console << prefix << "文件内容长度: " << text->size() << " 字节\n";

  auto parsed = tasks_from_text(*text);
  if (!parsed) {
    std::string message = "Failed to parse tasks from file: " + parsed.error();
    console << prefix << "解析JSON失败: " << message << "\n";
    return fail(message);
  }
  console << prefix << "解析到 " << parsed->size() << " 个任务\n";

  // The lock is taken only after the file is read and parsed, so file I/O does not hold up the
  // store.
  auto manager = store.lock();
  const std::vector<Task> before = manager->get_tasks();
  console << prefix << "当前系统中有 " << before.size() << " 个任务\n";
  std::vector<std::string> existing_names;
  // Only names present before the import are recorded; names given to imported tasks are not added
  // to existing_names.
  for (const Task& t : before) existing_names.push_back(t.name);
  auto name_taken = [&existing_names](const std::string& name) {
    return std::find(existing_names.begin(), existing_names.end(), name) != existing_names.end();
  };

  std::size_t imported = 0;
  for (Task task : *parsed) {
    console << prefix << "处理任务: " << task.name << "\n";
    const std::string original_name = task.name;
    const std::string original_id = task.id;
    // Each attempt builds on the original name. For example, with "Backup" and "Backup (1)" taken,
    // the task becomes "Backup (2)".
    for (unsigned counter = 1; name_taken(task.name); ++counter) {
      task.name = original_name + " (" + std::to_string(counter) + ")";
      console << prefix << "任务名称重复，尝试新名称: " << task.name << "\n";
    }
    console << prefix << "准备导入任务: " << task.name << "\n";
    // This is read before task is moved into import_task.
    const bool had_remaining_count = task.schedule.remaining_count.has_value();
    const auto added = manager->import_task(std::move(task));
    console << prefix << "重新生成ID: " << added.task.id << " (原始ID: " << original_id << ")\n";
    // A remaining count that import_task set on a task without one is reported with the schedule's
    // count.
    if (!had_remaining_count && added.task.schedule.remaining_count)
      console << prefix << "设置剩余执行次数: " << *added.task.schedule.count << "\n";
    // A task whose save failed is not counted in imported, and the loop moves on to the next task.
    if (!added.saved) {
      console << prefix << "添加任务失败: " << added.saved.error() << "\n";
      continue;
    }
    console << prefix << "成功添加任务: " << added.task.name << " (ID: " << added.task.id << ")\n";
    ++imported;
  }
  console << prefix << "成功导入 " << imported << " 个任务\n";
  console << prefix << "导入完成\n";

  // The list is read again after all additions and returned whole.
  std::vector<Task> after = manager->get_tasks();
  console << prefix << "当前系统中有 " << after.size() << " 个任务\n";
  console.flush();
  return after;
}

}  // namespace lomira
