/*
 * Turns a task's cwd and env into the place its script starts: the run options are checked first,
 * the folder is resolved against the home folder and must be an existing directory, and the
 * environment is the app's with the task's entries laid over it.
 */
#include "exec/run_place.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "common/files.h"
#include "platform/dirs.h"
#include "task/task_options.h"

namespace lomira {

Result<platform::ChildPlace> run_place(const Task& task) {
  LOMIRA_TRY_STATUS(check_run_options(task));
  auto home = platform::home_dir();
  std::string wanted = task.cwd.value_or("");
  std::filesystem::path folder;
  if (std::filesystem::path(wanted).is_relative()) {
    if (!home) return fail("No home folder to start the script in");
    folder = *home;
    // Strips a leading "~" or "~/": "~/logs" becomes "logs" under the home folder, and "~" alone
    // becomes empty, which leaves the home folder itself.
    if (wanted == "~" || wanted.starts_with("~/")) wanted.erase(0, std::min<std::size_t>(wanted.size(), 2));
    if (!wanted.empty()) folder /= wanted;
  } else {
    folder = wanted;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    const int errnum = errno;
    if (errnum == ENOENT || errnum == ENOTDIR) return fail("Working folder does not exist: " + folder.string());
    return fail("Working folder " + folder.string() + ": " + sys_error(errnum));
  }
  if (!S_ISDIR(st.st_mode)) return fail("Working folder is not a folder: " + folder.string());

  platform::ChildPlace place;
  place.cwd = folder.string();
  // check_run_options refused identity variables, so the task's entries can go over the app's.
  place.environment = platform::environment_with(task.env.value_or(TaskEnv{}));
  return place;
}

}  // namespace lomira
