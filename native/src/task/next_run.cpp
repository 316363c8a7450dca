#include "task/next_run.h"

#include <date/tz.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lomira {
namespace {

using std::chrono::duration_cast;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using Micros = std::chrono::microseconds;
using SysMicros = date::sys_time<Micros>;
using LocalMicros = date::local_time<Micros>;

constexpr std::int64_t kDay = 86'400;

// Instants past the year 9999 cannot be written as four-digit years: results are held
// at the last second every zone can write (local times are at most a day off UTC).
const SysMicros kLatest = date::sys_days{date::year{9999} / 12 / 30} + hours{23} + minutes{59} + seconds{59};
// Local wall-clock arithmetic stops here: far enough past kLatest that whatever the zone's
// offset, the instant is beyond kLatest and is held there like every other far result.
const LocalMicros kLocalCeiling = LocalMicros{kLatest.time_since_epoch()} + date::days{2};

SysMicros clamp(SysMicros t) { return std::min(t, kLatest); }

SysMicros add_seconds(SysMicros t, std::int64_t s) {
  if (s >= duration_cast<seconds>(kLatest - t).count()) return kLatest;
  return t + seconds{s};
}

// "9", "+09" and "0009" are numbers; anything else (empty, signs, spaces, letters,
// more than 32 bits) counts as 0.
std::uint32_t parse_time_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(n);
}

std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(':', start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Local wall-clock time to an instant. A time skipped by a daylight-saving change is
// moved on by the size of the gap; a time that occurs twice is its earlier occurrence
// (the rule the page's own date arithmetic follows).
SysMicros to_instant(LocalMicros local, TimeZone zone) {
  local = std::min(local, kLocalCeiling);
  auto info = zone->get_info(date::floor<seconds>(local));
  return clamp(SysMicros{local.time_since_epoch()} - info.first.offset);
}

// Today's local date at hour:minute (hours above 23 and minutes above 59 roll into the
// following hours and days), keeping the fraction of a second of `now`.
LocalMicros wall_clock_at(date::local_days day, std::uint32_t hour, std::uint32_t minute, Micros fraction) {
  const std::int64_t offset = std::int64_t{hour} * 3'600 + std::int64_t{minute} * 60;
  const LocalMicros start{day};
  if (offset >= duration_cast<seconds>(kLocalCeiling - start).count()) return kLocalCeiling;
  return start + seconds{offset} + fraction;
}

// `n` calendar days after `day`, held at the last day the wall-clock arithmetic reaches.
date::local_days days_later(date::local_days day, std::int64_t n) {
  const date::local_days last = date::floor<date::days>(kLocalCeiling);
  if (n >= (last - day).count()) return last;
  return day + date::days{static_cast<int>(n)};
}

// Day `wanted` of a month, or the month's last day when the month is shorter.
date::local_days day_of_month(date::year_month month, unsigned wanted) {
  const unsigned last = static_cast<unsigned>(date::year_month_day_last{month / date::last}.day());
  return date::local_days{month / date::day{std::min(wanted, last)}};
}

// A weekday (1 Monday ... 7 Sunday) or a day of the month (1 ... 31) the schedule names,
// when its `days` holds one.
std::optional<unsigned> chosen_day(const std::optional<std::uint32_t>& days, unsigned highest) {
  if (days && *days >= 1 && *days <= highest) return *days;
  return std::nullopt;
}

// Formatted from whole seconds: the clock's nanosecond time points end in the year 2262,
// long before the results this calculation can reach.
std::string format(SysMicros at, TimeZone zone) {
  return date::format("%Y-%m-%dT%H:%M:%S%z", date::zoned_seconds{zone, date::floor<seconds>(at)});
}

// The next run after `now`, as an instant.
SysMicros next_run_at(const Schedule& schedule, SysMicros now, TimeZone zone) {

  if (schedule.type == "interval") {
    std::int64_t total = 0;
    if (schedule.days) total += std::int64_t{*schedule.days} * kDay;
    if (schedule.hours) total += std::int64_t{*schedule.hours} * 3'600;
    if (schedule.minutes) total += std::int64_t{*schedule.minutes} * 60;
    // Nothing set: the same wall-clock time on the next calendar day.
    if (total == 0) return to_instant(zone->to_local(now) + date::days{1}, zone);
    return add_seconds(now, total);
  }

  auto parts = split_colons(schedule.time);
  if (parts.size() != 2) return now;
  const std::uint32_t hour = parse_time_part(parts[0]);
  const std::uint32_t minute = parse_time_part(parts[1]);

  const LocalMicros local_now = zone->to_local(now);
  const date::local_days today = date::floor<date::days>(local_now);
  const Micros fraction = local_now - date::floor<seconds>(local_now);
  // Days are calendar days: the wall-clock time stays put across daylight-saving changes.
  auto at = [&](date::local_days day) { return to_instant(wall_clock_at(day, hour, minute, fraction), zone); };

  if (schedule.type == "weekly") {
    const unsigned today_weekday = date::weekday{today}.iso_encoding();
    const unsigned weekday = chosen_day(schedule.days, 7).value_or(today_weekday);
    const date::local_days first = today + date::days{static_cast<int>((weekday + 7 - today_weekday) % 7)};
    const SysMicros candidate = at(first);
    return candidate > now ? candidate : at(days_later(first, 7));
  }
  if (schedule.type == "monthly") {
    const date::year_month_day ymd{today};
    const unsigned day = chosen_day(schedule.days, 31).value_or(static_cast<unsigned>(ymd.day()));
    const date::year_month month = ymd.year() / ymd.month();
    const SysMicros candidate = at(day_of_month(month, day));
    return candidate > now ? candidate : at(day_of_month(month + date::months{1}, day));
  }

  const SysMicros candidate = at(today);
  if (candidate > now) return candidate;
  const std::int64_t step = schedule.type == "N天" && schedule.days && *schedule.days > 0 ? *schedule.days : 1;
  return at(days_later(today, step));
}

}  // namespace

std::string calculate_next_run_time(const Schedule& schedule, const Clock& clock) {
  const SysMicros now = clamp(date::floor<Micros>(clock.now()));
  return format(next_run_at(schedule, now, clock.zone), clock.zone);
}

std::chrono::sys_seconds next_run_after(const Schedule& schedule, std::chrono::sys_seconds after, TimeZone zone) {
  return date::floor<seconds>(next_run_at(schedule, clamp(after), zone));
}

std::string next_run_text(std::chrono::sys_seconds at, TimeZone zone) { return format(clamp(at), zone); }

}  // namespace lomira
