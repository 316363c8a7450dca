#pragma once

#include <cstdint>
#include <string>

#include "common/guarded.h"
#include "common/result.h"
#include "task/task_manager.h"

namespace lomira {

// The text of a task's log file: a leading byte-order mark dropped, malformed UTF-8
// replaced by U+FFFD; "No log file found for this task." when there is none. Works on
// whatever file the id names, task or not. The file is found and opened under the store
// lock and read after it is released.
Result<std::string> get_task_log(Guarded<TaskManager>& store, const std::string& id);

// How much of a log the log window is given at most.
inline constexpr std::uint64_t kLogTailLimit = 4 * 1024 * 1024;

struct LogTail {
  std::string text;
  std::uint64_t size = 0;     // bytes in the file
  std::uint64_t omitted = 0;  // bytes of the file before `text`
};

// The end of a task's log: what get_task_log gives (the "no log file" text included)
// when the file holds at most kLogTailLimit bytes; otherwise only the last kLogTailLimit
// bytes are read and the text starts after the first line end among them, so that no line
// or character comes cut. Same ids, locks and errors as get_task_log.
Result<LogTail> get_task_log_tail(Guarded<TaskManager>& store, const std::string& id);

// What a log gained after `offset` (the size the reader had): whole lines only, at most
// kLogTailLimit bytes of them; `omitted` is where the text starts and `size` is where the
// next read starts. A log now shorter than `offset` (cleared meanwhile) is read from its start.
Result<LogTail> get_task_log_since(Guarded<TaskManager>& store, const std::string& id, std::uint64_t offset);

// Empties a task's log file in place (under the store lock). A missing file stays missing;
// a file nobody may write to is refused.
Status clear_task_log(Guarded<TaskManager>& store, const std::string& id);

}  // namespace lomira
