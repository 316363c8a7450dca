/*
 * Checks a task's run options before the store accepts it: a timeout of at least one second, a
 * folder without NUL bytes, environment variable names shaped like identifiers and outside the
 * app's reserved prefix, values without NUL bytes, and a bounded retry count.
 */
#include "task/task_options.h"

#include <string>

namespace lomira {

bool valid_env_name(std::string_view name) {
  if (name.empty()) return false;
  // A valid name starts with a letter or underscore and continues with those or digits; for
  // example, "_A1" passes while "1A" and "A-B" fail.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name.front())) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

Status check_run_options(const Task& task) {
  if (task.timeout_sec && *task.timeout_sec == 0) return fail("timeout_sec must be at least 1");
  if (task.cwd && task.cwd->find('\0') != std::string::npos) return fail("cwd can't hold a NUL byte");
  if (task.env)
    for (const auto& [name, value] : *task.env) {
      if (!valid_env_name(name)) return fail("Invalid environment variable name: \"" + name + "\"");
      if (name.starts_with(kIdentityVariablePrefix))
        return fail("Environment variable " + name + " is set by the app and can't be changed");
      if (value.find('\0') != std::string::npos)
        return fail("Environment variable " + name + " can't hold a NUL byte");
    }
  if (task.retries && task.retries->count > kMostRetries)
    return fail("retries.count must be at most " + std::to_string(kMostRetries));
  return ok();
}

}  // namespace lomira
