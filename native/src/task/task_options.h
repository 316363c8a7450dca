#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "task/task.h"

namespace lomira {

// The identity variables the app gives every script start with this; a task can't set them.
inline constexpr std::string_view kIdentityVariablePrefix = "LOMIRA_";
inline constexpr std::uint32_t kMostRetries = 10;

// [A-Za-z_][A-Za-z0-9_]*: what a shell can name.
bool valid_env_name(std::string_view name);

// Whether a task's run options can be used as they are: a time limit of at least a second,
// environment names a shell can name (none of the identity variables, no NUL byte in a
// value), at most kMostRetries retries. The error is the text the user sees.
Status check_run_options(const Task& task);

}  // namespace lomira
