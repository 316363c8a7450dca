#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace lomira {

// The log file of a task: logs_dir/{id}.log. An id that would leave the logs folder
// (empty, ".", "..", or holding "/" or a NUL byte) names no log file and is refused.
Result<std::filesystem::path> task_log_path(const std::filesystem::path& logs_dir, const std::string& id);

// The run records of a task beside its log: logs_dir/{id}.runs.jsonl, refused like the log.
Result<std::filesystem::path> task_runs_path(const std::filesystem::path& logs_dir, const std::string& id);

}  // namespace lomira
