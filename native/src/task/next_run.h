#pragma once

#include <string>

#include "common/clock.h"
#include "task/task.h"

namespace lomira {

// The next run of a schedule, counted from the clock's "now", as local time
// "%Y-%m-%dT%H:%M:%S%z". Always gives a text; reads nothing but the clock and the schedule.
// An interval is elapsed time; every other step is in calendar days at the schedule's
// wall-clock time. "weekly" runs on the weekday `days` names (1 Monday ... 7 Sunday) and
// "monthly" on the day of the month it names (the month's last day when it is shorter);
// without a usable `days`, on today's.
std::string calculate_next_run_time(const Schedule& schedule, const Clock& clock);

}  // namespace lomira
