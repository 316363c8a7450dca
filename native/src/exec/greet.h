#pragma once

#include <string>

#include "common/result.h"

namespace lomira {

// Appends `name` as one line to input.log in the data directory and greets it.
Result<std::string> greet(const std::string& name);

}  // namespace lomira
