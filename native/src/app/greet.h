#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace lomira {

// The greet command: appends `name` as one line to input.log in the data directory
// `data_dir` and greets it.
Result<std::string> greet(const std::string& name, const std::filesystem::path& data_dir);

}  // namespace lomira
