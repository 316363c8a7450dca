#pragma once

#include "common/result.h"
#include "platform/process.h"
#include "task/task.h"

namespace lomira {

// Where a task's script (or its stop script) runs: the task's `cwd` ("~" and a relative
// folder counted from the home folder; the home folder itself when not set), which must be
// an existing folder, and the app's environment with the task's `env` laid over it. Run
// options check_run_options refuses (an identity variable among them) start nothing. The
// error names what is wrong.
Result<platform::ChildPlace> run_place(const Task& task);

}  // namespace lomira
