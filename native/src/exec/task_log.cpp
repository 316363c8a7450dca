#include "exec/task_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "common/files.h"
#include "common/utf8.h"

namespace lomira {

namespace {

constexpr std::string_view kNoLogFile = "No log file found for this task.";
constexpr std::string_view kLogFile = "log file";

// A task's log file opened for reading, or none when there is no entry at its path.
// Found and opened under the store lock, which is released before the file is read: the
// task commands waiting for it run on the main thread, and a large log would hold them up.
// What the open file holds is read whole even if the task is deleted meanwhile.
Result<std::optional<UniqueFd>> open_task_log(Guarded<TaskManager>& store, const std::string& id) {
  auto manager = store.lock();
  LOMIRA_TRY(auto path, manager->log_path(id));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::optional<UniqueFd>{};
  // A link or a special file in the logs folder is refused, never followed or waited on.
  auto fd = open_regular(path, O_RDONLY, Links::refuse, 0);
  if (!fd) return file_error(kLogFile, FileStep::open, fd.failure());
  return std::optional<UniqueFd>{std::move(fd).value()};
}

// A byte-order mark counts only at the start of the file.
std::string decode_from_file_start(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return decode_utf8_lossy(bytes);
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

Result<std::string> get_task_log(Guarded<TaskManager>& store, const std::string& id) {
  LOMIRA_TRY(auto file, open_task_log(store, id));
  if (!file) return std::string(kNoLogFile);
  auto bytes = read_to_end(file->get());
  if (!bytes) return file_error(kLogFile, FileStep::read, bytes.failure());
  return decode_from_file_start(*bytes);
}

Result<LogTail> get_task_log_tail(Guarded<TaskManager>& store, const std::string& id) {
  LOMIRA_TRY(auto file, open_task_log(store, id));
  if (!file) return LogTail{std::string(kNoLogFile), kNoLogFile.size(), 0};
  const int fd = file->get();
  struct stat st;
  if (::fstat(fd, &st) != 0) return file_error(kLogFile, FileStep::read, fail_errno(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size <= kLogTailLimit) {
    auto bytes = read_to_end(fd);
    if (!bytes) return file_error(kLogFile, FileStep::read, bytes.failure());
    return LogTail{decode_from_file_start(*bytes), bytes->size(), 0};
  }
  // One byte more than the tail: when the byte before the cut ends a line, the tail
  // already starts at a line and is kept whole. Lines a running script appends after
  // the size was taken are left for the next call.
  const std::uint64_t from = size - kLogTailLimit - 1;
  auto bytes = read_at(fd, from, kLogTailLimit + 1);
  if (!bytes) return file_error(kLogFile, FileStep::read, bytes.failure());
  std::size_t start = bytes->find('\n');
  if (start != std::string::npos) {
    ++start;
  } else {
    // A single line longer than the tail: start at its first whole character instead.
    start = bytes->empty() ? 0 : 1;
    while (start < bytes->size() && start < 4 && is_continuation_byte((*bytes)[start])) ++start;
  }
  return LogTail{decode_utf8_lossy(std::string_view(*bytes).substr(start)), size, from + start};
}

Result<LogTail> get_task_log_since(Guarded<TaskManager>& store, const std::string& id, std::uint64_t offset) {
  LOMIRA_TRY(auto file, open_task_log(store, id));
  if (!file) return LogTail{"", 0, 0};
  const int fd = file->get();
  struct stat st;
  if (::fstat(fd, &st) != 0) return file_error(kLogFile, FileStep::read, fail_errno(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (offset > size) offset = 0;
  auto bytes = read_at(fd, offset, std::min(size - offset, kLogTailLimit));
  if (!bytes) return file_error(kLogFile, FileStep::read, bytes.failure());
  // A line still being written is left for the next read, unless it alone fills the limit.
  const std::size_t line_end = bytes->rfind('\n');
  if (line_end != std::string::npos) bytes->resize(line_end + 1);
  else if (bytes->size() < kLogTailLimit) bytes->clear();
  return LogTail{decode_utf8_lossy(*bytes), offset + bytes->size(), offset};
}

Status clear_task_log(Guarded<TaskManager>& store, const std::string& id) {
  auto manager = store.lock();
  LOMIRA_TRY(auto path, manager->log_path(id));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ok();  // nothing to clear
    return fail("Failed to get file metadata: " + sys_error(errno));
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail("Log file is read-only");
  // Emptied only once it is known to be a regular file in the logs folder, not a link's target.
  auto fd = open_regular(path, O_WRONLY, Links::refuse);
  if (!fd) return file_error(kLogFile, FileStep::open, fd.failure());
  if (::ftruncate(fd->get(), 0) != 0) return file_error(kLogFile, FileStep::open, fail_errno(errno));
  if (::fsync(fd->get()) != 0) return fail("Failed to sync log file: " + sys_error(errno));
  return ok();
}

}  // namespace lomira
