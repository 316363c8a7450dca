#pragma once

#include <string>

#include "common/guarded.h"
#include "common/result.h"
#include "task/task_manager.h"

namespace lomira {

// The text of a task's log file: a leading byte-order mark dropped, malformed UTF-8
// replaced by U+FFFD; "No log file found for this task." when there is none. Works on
// whatever file the id names, task or not, under the store lock and, while reading, the
// list lock.
Result<std::string> get_task_log(Guarded<TaskManager>& store, const std::string& id);

// Empties a task's log file in place (under the store lock). A missing file stays missing;
// a file nobody may write to is refused.
Status clear_task_log(Guarded<TaskManager>& store, const std::string& id);

}  // namespace lomira
