#pragma once

#include <string>

#include "common/guarded.h"
#include "common/result.h"
#include "task/task_manager.h"

namespace lomira {

// Runs a task's script. Under the store lock the first task with `id` is stamped (last and
// next run, running, one run counted down, disabled after its last counted run), the list
// saved and the script started, so the next task command waits until it has started.
// The answer is the executor's.
Result<std::string> execute_task(Guarded<TaskManager>& store, const std::string& id);

// Runs a task's stop script the same way, marking the task as no longer running.
Result<std::string> terminate_task(Guarded<TaskManager>& store, const std::string& id);

}  // namespace lomira
