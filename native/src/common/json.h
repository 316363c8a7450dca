#pragma once

#include <nlohmann/json.hpp>

namespace lomira {
// Keys keep the order they were written in, so records come out in declaration order.
using Json = nlohmann::ordered_json;
}  // namespace lomira
