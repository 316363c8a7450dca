#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace date {
class time_zone;
}

namespace lomira {

using SysTime = std::chrono::system_clock::time_point;
using TimeZone = const date::time_zone*;

// The clock and the local time zone, passed in wherever time matters so that tests
// can fix both. The program itself uses Clock::system().
struct Clock {
  std::function<SysTime()> now;
  TimeZone zone = nullptr;

  static Clock system();
  // A clock that always reads `at` in the named zone (tests, benchmarks).
  static Clock fixed(SysTime at, const std::string& zone_name);
};

// The zone the process runs in: $TZ when it names a known zone, else the system's, else UTC.
TimeZone local_zone();

// strftime-style text of an instant in local time, whole seconds.
std::string format_local(SysTime at, TimeZone zone, const char* format);

// "%Y-%m-%d %H:%M:%S" in local time: last-run stamps, install time, log lines.
std::string local_time_text(const Clock& clock);

}  // namespace lomira
