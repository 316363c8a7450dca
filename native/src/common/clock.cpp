/*
 * Finds the zone the process runs in and builds the clocks that callers pass around: a live one on
 * the system clock, or a fixed instant and zone for repeatable output. Formatting drops fractions
 * of a second and shows the time in the given zone.
 */
#include "common/clock.h"

#include <date/tz.h>

#include <cstdlib>
#include <string_view>

namespace lomira {

TimeZone local_zone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name = tz;
    // POSIX lets a TZ value start with ':'; the rest is tried as a zone name.
    if (name.front() == ':') name.remove_prefix(1);
    try {
      return date::locate_zone(name);
    } catch (const std::exception&) {
      // A POSIX rule text such as "CST-8" is not a zone name; fall back below.
    }
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return date::locate_zone("Etc/UTC");
  }
}

Clock Clock::system() {
  return Clock{[] { return std::chrono::system_clock::now(); }, local_zone()};
}

Clock Clock::fixed(SysTime at, const std::string& zone_name) {
  return Clock{[at] { return at; }, date::locate_zone(zone_name)};
}

std::string format_local(SysTime at, TimeZone zone, const char* format) {
  // Flooring, not rounding: 12:00:00.9 prints as 12:00:00.
  auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  return date::format(format, date::zoned_time<std::chrono::seconds>{zone, seconds});
}

std::string local_time_text(const Clock& clock) {
  return format_local(clock.now(), clock.zone, "%Y-%m-%d %H:%M:%S");
}

}  // namespace lomira
