#include "exec/task_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/utf8.h"
#include "task/task_log_path.h"

namespace lomira {

Result<std::string> get_task_log(Guarded<TaskManager>& store, const std::string& id) {
  auto manager = store.lock();
  auto path = task_log_path(manager->logs_dir(), id);
  if (!path) return fail(path.error());
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) return std::string("No log file found for this task.");

  auto list = manager->tasks().lock();
  ReadFileError err{};
  auto bytes = read_whole_file(*path, &err, Links::refuse);
  if (!bytes)
    return fail(std::string(err.failed_open ? "Failed to open log file: " : "Failed to read log file: ") +
                bytes.error());
  std::string_view text = *bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return decode_utf8_lossy(text);
}

Status clear_task_log(Guarded<TaskManager>& store, const std::string& id) {
  auto manager = store.lock();
  auto path = task_log_path(manager->logs_dir(), id);
  if (!path) return fail(path.error());
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ok();  // nothing to clear
    return fail("Failed to get file metadata: " + sys_error(errno));
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail("Log file is read-only");
  // Emptied only once it is known to be a regular file in the logs folder, not a link's target.
  auto fd = open_regular(*path, O_WRONLY, Links::refuse);
  if (!fd) return fail("Failed to open log file: " + fd.error());
  if (::ftruncate(fd->get(), 0) != 0) return fail("Failed to open log file: " + sys_error(errno));
  if (::fsync(fd->get()) != 0) return fail("Failed to sync log file: " + sys_error(errno));
  return ok();
}

}  // namespace lomira
