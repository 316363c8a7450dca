#pragma once

#include <string>

#include "common/clock.h"
#include "task/task.h"

namespace lomira {

// The next run of a schedule, counted from the clock's "now", as local time
// "%Y-%m-%dT%H:%M:%S%z". Always gives a text; reads nothing but the clock and the schedule.
std::string calculate_next_run_time(const Schedule& schedule, const Clock& clock);

}  // namespace lomira
