#pragma once

#include <chrono>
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

// The same rule counted from `after` instead of the clock: the first occurrence later than
// `after`, or `after` itself for a time text that names no hour and minute. Results are held
// at the last second of the year 9999.
std::chrono::sys_seconds next_run_after(const Schedule& schedule, std::chrono::sys_seconds after, TimeZone zone);

// An instant in the form next runs are stored in.
std::string next_run_text(std::chrono::sys_seconds at, TimeZone zone);

}  // namespace lomira
