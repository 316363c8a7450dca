#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "common/result.h"
#include "task/task_manager.h"

namespace lomira {

// Writes every task (ids empty: all of them) or the tasks whose ids are listed, in store
// order, to `file` in the layout of commands.json. The file is replaced whole through a
// temporary file, so a failed export leaves it as it was.
Status export_tasks(Guarded<TaskManager>& store, const std::filesystem::path& file);
Status export_selected_tasks(Guarded<TaskManager>& store, const std::vector<std::string>& task_ids,
                             const std::filesystem::path& file);

// Adds each task of an exchange file as a new task (fresh id, a name that does not clash
// with the names present before the import, run times set afresh) and returns the whole
// list afterwards. Progress lines go to `console`.
Result<std::vector<Task>> import_tasks(Guarded<TaskManager>& store, const std::filesystem::path& file,
                                       std::ostream& console);

}  // namespace lomira
