/*
 * Builds the per-task file paths inside the logs folder, refusing ids that could leave that folder
 * or end a C string early.
 */
#include "task/task_log_path.h"

namespace lomira {

Result<std::filesystem::path> task_log_path(const std::filesystem::path& logs_dir, const std::string& id) {
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
      id.find('\0') != std::string::npos)
    return fail("Task id \"" + id + "\" can't name a log file");
  return logs_dir / (id + ".log");
}

Result<std::filesystem::path> task_runs_path(const std::filesystem::path& logs_dir, const std::string& id) {
  // Reuses the log path's id check; the log path itself is discarded, and only its refusal
  // matters.
  LOMIRA_TRY(auto log, task_log_path(logs_dir, id));
  return logs_dir / (id + ".runs.jsonl");
}

}  // namespace lomira
