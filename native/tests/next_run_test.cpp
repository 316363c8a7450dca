/*
 * Table tests for calculate_next_run_time. Each Case names a time zone, a local wall-clock now, a
 * Schedule and the expected next run as text with its UTC offset. The parameterised test fixes a
 * Clock at that local instant in that zone, so the outcome depends on the case alone, and compares
 * the returned text exactly. The suites cover ordinary days, how time and type texts are read,
 * inputs beyond ordinary limits, the chosen weekday or month day, and daylight-saving changes. A
 * last test checks, for many schedule types at once, that the result lies after now.
 */
#include <gtest/gtest.h>

#include "task/next_run.h"
#include "test_support.h"

namespace lomira {
namespace {

using test::local_instant;

// One row of the tables below; zone is a time zone name given both to local_instant and to the
// Clock.
struct Case {
  const char* zone;
  const char* now;  // local wall clock
  Schedule schedule;
  // The expected result as yyyy-mm-ddThh:mm:ss followed by the offset, such as +0800; the expected
  // texts carry no fraction of a second even when now has one, such as .900.
  const char* expected;
};

// Lets googletest print a failing parameter readably: zone, now, type and time, plus days only
// when the optional holds a value; hours and minutes are left out.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.zone << " " << c.now << " " << c.schedule.type << " " << c.schedule.time;
  if (c.schedule.days) *os << " days " << *c.schedule.days;
}

// Parameterised over Case; each INSTANTIATE_TEST_SUITE_P below adds a named group of rows.
class NextRun : public testing::TestWithParam<Case> {};

TEST_P(NextRun, Is) {
  const Case& c = GetParam();
  // local_instant turns the wall-clock text in that zone into an instant, and the clock is fixed
  // there with the same zone, so the result depends only on the row.
  Clock clock = Clock::fixed(local_instant(c.zone, c.now), c.zone);
  // The comparison is on the whole text, so the offset is checked too: a row in a daylight-saving
  // zone fails if the instant is right but the wall-clock time or offset shown is not.
  EXPECT_EQ(calculate_next_run_time(c.schedule, clock), c.expected);
}

// The largest value of days, hours or minutes; rows using it expect the result held at the far
// limit rather than a wrapped or earlier date, e.g. interval(kMax, kMax, kMax) in New York gives
// 9999-12-30T18:59:59-0500, that is 23:59:59 UTC on that day.
constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
const char* kSh = "Asia/Shanghai";
// Berlin and New York are the zones whose spring and autumn changes the daylight-saving rows
// cross.
const char* kBerlin = "Europe/Berlin";
const char* kNewYork = "America/New_York";

// Builds an interval Schedule whose three optionals are days, hours and minutes, with the fourth
// Schedule field left empty. The step is added to now: 10:15:42 with interval(0, 1, 30) gives
// 11:45:42 the same day. With all three unset or all zero, the step is one calendar day, giving
// 10:15:42 the next day.
Schedule interval(std::optional<std::uint32_t> days, std::optional<std::uint32_t> hours,
                  std::optional<std::uint32_t> minutes) {
  // The time 09:30 is carried, but no interval row's result depends on it: interval(2, {}, 1) from
  // 10:15:42 gives 10:16:42 two days later.
  return Schedule{"interval", "09:30", days, {}, hours, minutes};
}

// 2025-03-12 is a Wednesday; no offset changes in Shanghai.
INSTANTIATE_TEST_SUITE_P(
    OrdinaryDays, NextRun,
    testing::Values(
        Case{kSh, "2025-03-12 10:15:42", interval(0, 1, 30), "2025-03-12T11:45:42+0800"},
        Case{kSh, "2025-03-12 10:15:42.900", interval({}, {}, {}), "2025-03-13T10:15:42+0800"},
        Case{kSh, "2025-03-12 10:15:42", interval(0, 0, 0), "2025-03-13T10:15:42+0800"},
        Case{kSh, "2025-03-12 10:15:42", interval(2, {}, 1), "2025-03-14T10:16:42+0800"},
        Case{kSh, "2025-03-12 08:00:00", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"},
        Case{kSh, "2025-03-12 09:30:00", {"daily", "09:30"}, "2025-03-13T09:30:00+0800"},
        Case{kSh, "2025-03-12 09:29:59", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"},
        Case{kSh, "2025-03-12 09:29:59.999", {"daily", "09:30"}, "2025-03-12T09:30:00+0800"},
        Case{kSh, "2025-03-12 09:30:00.001", {"daily", "09:30"}, "2025-03-13T09:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"N天", "09:30", 3}, "2025-03-15T09:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"N天", "09:30"}, "2025-03-13T09:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"N天", "09:30", 0}, "2025-03-13T09:30:00+0800"},
        Case{kSh, "2025-03-12 08:00:00", {"N天", "09:30", 0}, "2025-03-12T09:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"weekly", "09:30", 3}, "2025-03-19T09:30:00+0800"},
        Case{kSh, "2025-03-15 10:00:00", {"monthly", "09:30", 15}, "2025-04-15T09:30:00+0800"},
        Case{kSh, "2025-03-15 08:00:00", {"monthly", "09:30"}, "2025-03-15T09:30:00+0800"},
        Case{kSh, "2025-12-15 10:00:00", {"monthly", "09:30"}, "2026-01-15T09:30:00+0800"},
        Case{"UTC", "2025-12-31 23:59:30", {"monthly", "23:59"}, "2026-01-31T23:59:00+0000"},
        Case{"UTC", "2025-12-31 23:59:30", {"daily", "23:59"}, "2026-01-01T23:59:00+0000"}));

// Rows on reading the time text. 9:5 and +9:+05 read as 09:05. An hour that is not digits, is
// negative, has a leading space or exceeds the 32-bit range counts as 0, so from 00:10 the result
// is 00:30, and a missing minute counts as 0. A text that is not hour:minute, such as 09:30:00,
// 0930 or empty, gives now itself cut to the second. Type names are matched exactly: Daily,
// hourly, empty and Interval all act as daily at 09:30.
INSTANTIATE_TEST_SUITE_P(
    TimeAndTypeTexts, NextRun,
    testing::Values(
        Case{kSh, "2025-03-12 08:00:00", {"daily", "9:5"}, "2025-03-12T09:05:00+0800"},
        Case{kSh, "2025-03-12 08:00:00", {"daily", "+9:+05"}, "2025-03-12T09:05:00+0800"},
        Case{kSh, "2025-03-12 00:10:00", {"daily", "ab:30"}, "2025-03-12T00:30:00+0800"},
        Case{kSh, "2025-03-12 00:10:00", {"daily", "-9:30"}, "2025-03-12T00:30:00+0800"},
        Case{kSh, "2025-03-12 00:10:00", {"daily", " 9:30"}, "2025-03-12T00:30:00+0800"},
        Case{kSh, "2025-03-12 00:10:00", {"daily", "4294967296:30"}, "2025-03-12T00:30:00+0800"},
        Case{kSh, "2025-03-12 00:10:00", {"daily", "00000000000009:"}, "2025-03-12T09:00:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"daily", "ab:30"}, "2025-03-13T00:30:00+0800"},
        Case{kSh, "2025-03-12 10:15:42.7", {"daily", "09:30:00"}, "2025-03-12T10:15:42+0800"},
        Case{kSh, "2025-03-12 10:15:42", {"weekly", "0930"}, "2025-03-12T10:15:42+0800"},
        Case{kSh, "2025-03-12 10:15:42", {"daily", ""}, "2025-03-12T10:15:42+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"Daily", "09:30"}, "2025-03-13T09:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"hourly", "09:30", 5}, "2025-03-13T09:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"", "09:30"}, "2025-03-13T09:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"Interval", "09:30", 5, {}, 5}, "2025-03-13T09:30:00+0800"}));

// Inputs outside the ordinary limits: hours and minutes roll over as date arithmetic does,
// far results are held at the end of year 9999 (23:59:59 UTC on 30 December, the last
// second every zone can write).
INSTANTIATE_TEST_SUITE_P(
    OutOfLimits, NextRun,
    testing::Values(
        Case{kSh, "2025-03-12 10:00:00", {"daily", "25:00"}, "2025-03-13T01:00:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"daily", "24:00"}, "2025-03-13T00:00:00+0800"},
        Case{kSh, "2025-03-12 08:00:00", {"daily", "09:75"}, "2025-03-12T10:15:00+0800"},
        Case{kSh, "2025-03-12 11:00:00", {"daily", "09:75"}, "2025-03-13T10:15:00+0800"},
        Case{kSh, "2025-03-10 10:00:00", {"weekly", "25:00", 3}, "2025-03-13T01:00:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"weekly", "25:00", 3}, "2025-03-13T01:00:00+0800"},
        Case{kSh, "2025-04-30 10:00:00", {"monthly", "24:30", 30}, "2025-05-01T00:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"daily", "4294967295:4294967295"}, "9999-12-31T07:59:59+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"monthly", "4294967295:00"}, "9999-12-31T07:59:59+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"weekly", "4294967295:00", 5}, "9999-12-31T07:59:59+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"N天", "09:30", kMax}, "9999-12-31T07:59:59+0800"},
        Case{kNewYork, "2025-03-12 10:00:00", interval(kMax, kMax, kMax), "9999-12-30T18:59:59-0500"},
        Case{"Pacific/Kiritimati", "2025-03-12 10:00:00", {"daily", "4294967295:00"}, "9999-12-31T13:59:59+1400"},
        Case{"UTC", "2025-03-12 10:00:00", {"N天", "09:30", 36500}, "2125-02-16T09:30:00+0000"},
        Case{"UTC", "2025-03-12 10:00:00", {"N天", "09:30", 3000000}, "9999-12-30T23:59:59+0000"},
        Case{"UTC", "2025-03-12 10:00:00", interval(100000, {}, {}), "2298-12-26T10:00:00+0000"}));

// 2025-03-10 is a Monday, 2025-03-12 a Wednesday, 2025-03-16 a Sunday. `days` names the
// weekday (1 Monday ... 7 Sunday) or the day of the month; without a usable one it is today's.
INSTANTIATE_TEST_SUITE_P(
    ChosenDay, NextRun,
    testing::Values(
        // A Wednesday task created on Monday, then on Wednesday before, at and after its time.
        Case{kSh, "2025-03-10 10:00:00", {"weekly", "09:30", 3}, "2025-03-12T09:30:00+0800"},
        Case{kSh, "2025-03-12 08:00:00", {"weekly", "09:30", 3}, "2025-03-12T09:30:00+0800"},
        Case{kSh, "2025-03-12 09:30:00", {"weekly", "09:30", 3}, "2025-03-19T09:30:00+0800"},
        Case{kSh, "2025-03-12 10:00:00", {"weekly", "09:30", 3}, "2025-03-19T09:30:00+0800"},
        Case{"UTC", "2025-03-13 10:00:00", {"weekly", "09:30", 3}, "2025-03-19T09:30:00+0000"},
        // Sunday is 7.
        Case{"UTC", "2025-03-12 10:00:00", {"weekly", "09:30", 7}, "2025-03-16T09:30:00+0000"},
        Case{"UTC", "2025-03-16 08:00:00", {"weekly", "09:30", 7}, "2025-03-16T09:30:00+0000"},
        Case{"UTC", "2025-03-16 10:00:00", {"weekly", "09:30", 7}, "2025-03-23T09:30:00+0000"},
        Case{"UTC", "2025-03-17 00:00:00", {"weekly", "09:30", 1}, "2025-03-17T09:30:00+0000"},
        // No usable weekday: today's.
        Case{"UTC", "2025-03-10 10:00:00", {"weekly", "09:30"}, "2025-03-17T09:30:00+0000"},
        Case{"UTC", "2025-03-10 08:00:00", {"weekly", "09:30", 0}, "2025-03-10T09:30:00+0000"},
        Case{"UTC", "2025-03-10 10:00:00", {"weekly", "09:30", 8}, "2025-03-17T09:30:00+0000"},
        // Weekly in the daylight-saving zones, across their spring changes.
        Case{kBerlin, "2025-03-24 10:00:00", {"weekly", "09:30", 3}, "2025-03-26T09:30:00+0100"},
        Case{kBerlin, "2025-03-26 10:00:00", {"weekly", "09:30", 3}, "2025-04-02T09:30:00+0200"},
        Case{kNewYork, "2025-03-03 10:00:00", {"weekly", "09:30", 3}, "2025-03-05T09:30:00-0500"},
        Case{kNewYork, "2025-03-05 10:00:00", {"weekly", "09:30", 3}, "2025-03-12T09:30:00-0400"},
        // Monthly: the day, or the month's last day when it is shorter.
        Case{kSh, "2025-02-10 10:00:00", {"monthly", "09:30", 31}, "2025-02-28T09:30:00+0800"},
        Case{kSh, "2025-01-31 10:00:00", {"monthly", "09:30", 31}, "2025-02-28T09:30:00+0800"},
        Case{kSh, "2024-01-31 10:00:00", {"monthly", "09:30", 31}, "2024-02-29T09:30:00+0800"},
        Case{kSh, "2024-02-29 10:00:00", {"monthly", "09:30", 31}, "2024-03-31T09:30:00+0800"},
        Case{"UTC", "2025-04-05 10:00:00", {"monthly", "09:30", 30}, "2025-04-30T09:30:00+0000"},
        Case{"UTC", "2025-03-31 10:00:00", {"monthly", "09:30", 30}, "2025-04-30T09:30:00+0000"},
        Case{"UTC", "2025-04-30 10:00:00", {"monthly", "09:30", 31}, "2025-05-31T09:30:00+0000"},
        Case{"UTC", "2025-03-15 10:00:00", {"monthly", "09:30", 10}, "2025-04-10T09:30:00+0000"},
        Case{"UTC", "2025-03-15 10:00:00", {"monthly", "09:30", 20}, "2025-03-20T09:30:00+0000"},
        Case{"UTC", "2025-12-15 10:00:00", {"monthly", "09:30", 15}, "2026-01-15T09:30:00+0000"},
        // No usable day: today's day number, held to the next month's last day.
        Case{kSh, "2025-01-31 10:00:00", {"monthly", "09:30"}, "2025-02-28T09:30:00+0800"},
        Case{kSh, "2024-01-31 10:00:00", {"monthly", "09:30"}, "2024-02-29T09:30:00+0800"},
        Case{kSh, "2025-01-31 10:00:00", {"monthly", "09:30", 0}, "2025-02-28T09:30:00+0800"},
        Case{kSh, "2025-01-31 10:00:00", {"monthly", "09:30", 32}, "2025-02-28T09:30:00+0800"},
        Case{kSh, "2025-03-31 10:00:00", {"monthly", "09:30"}, "2025-04-30T09:30:00+0800"},
        Case{kNewYork, "2025-10-15 10:00:00", {"monthly", "09:30", 5}, "2025-11-05T09:30:00-0500"}));

// Europe/Berlin: clocks go 02:00 -> 03:00 on 2025-03-30 and 03:00 -> 02:00 on 2025-10-26.
// America/New_York: 02:00 -> 03:00 on 2025-03-09 and 02:00 -> 01:00 on 2025-11-02.
INSTANTIATE_TEST_SUITE_P(
    DaylightSaving, NextRun,
    testing::Values(
        // An interval is elapsed time: the wall-clock time moves with the change.
        Case{kBerlin, "2025-03-29 10:15:42", interval(1, {}, {}), "2025-03-30T11:15:42+0200"},
        Case{kBerlin, "2025-10-25 10:00:00", interval(1, {}, {}), "2025-10-26T09:00:00+0100"},
        Case{kNewYork, "2025-03-08 10:00:00", interval(0, 24, 0), "2025-03-09T11:00:00-0400"},
        // Days are calendar days: the wall-clock time stays.
        Case{kBerlin, "2025-03-29 10:15:42", interval({}, {}, {}), "2025-03-30T10:15:42+0200"},
        Case{kNewYork, "2025-11-01 10:15:42", interval(0, 0, 0), "2025-11-02T10:15:42-0500"},
        Case{kBerlin, "2025-03-29 10:00:00", {"daily", "09:30"}, "2025-03-30T09:30:00+0200"},
        Case{kBerlin, "2025-10-25 10:00:00", {"daily", "09:30"}, "2025-10-26T09:30:00+0100"},
        Case{kNewYork, "2025-03-08 10:00:00", {"daily", "09:30"}, "2025-03-09T09:30:00-0400"},
        Case{kNewYork, "2025-11-01 10:00:00", {"daily", "09:30"}, "2025-11-02T09:30:00-0500"},
        Case{kBerlin, "2025-03-28 10:00:00", {"N天", "09:30", 3}, "2025-03-31T09:30:00+0200"},
        Case{kBerlin, "2025-10-25 10:00:00", {"N天", "09:30"}, "2025-10-26T09:30:00+0100"},
        Case{kNewYork, "2025-03-08 10:00:00", {"N天", "09:30", 0}, "2025-03-09T09:30:00-0400"},
        Case{kNewYork, "2025-10-29 10:00:00", {"N天", "09:30", 7}, "2025-11-05T09:30:00-0500"},
        Case{kBerlin, "2025-10-25 10:00:00", {"hourly", "09:30"}, "2025-10-26T09:30:00+0100"},
        Case{kNewYork, "2025-03-05 10:00:00", {"weekly", "09:30"}, "2025-03-12T09:30:00-0400"},
        Case{kBerlin, "2025-03-15 10:00:00", {"monthly", "09:30"}, "2025-04-15T09:30:00+0200"},
        // A time in the gap is moved on by the gap; one in the overlap is its earlier occurrence.
        Case{kBerlin, "2025-03-30 01:00:00", {"daily", "02:30"}, "2025-03-30T03:30:00+0200"},
        Case{kBerlin, "2025-03-29 10:00:00", {"daily", "02:30"}, "2025-03-30T03:30:00+0200"},
        Case{kBerlin, "2025-03-29 10:00:00", {"weekly", "02:30", 7}, "2025-03-30T03:30:00+0200"},
        Case{kBerlin, "2025-10-26 00:30:00", {"daily", "02:30"}, "2025-10-26T02:30:00+0200"},
        Case{kBerlin, "2025-10-25 10:00:00", {"daily", "02:30"}, "2025-10-26T02:30:00+0200"},
        Case{kNewYork, "2025-02-09 10:00:00", {"monthly", "02:30"}, "2025-03-09T03:30:00-0400"},
        Case{kNewYork, "2025-10-02 10:00:00", {"monthly", "01:30"}, "2025-11-02T01:30:00-0400"}));

// Just before midnight on Berlin's spring-change day, every schedule type, an unknown one
// included, must give a time after now; the result text drops the half second, so a result equal
// to now cut to 23:59:59 would fail.
TEST(NextRunMoved, IsLaterThanNowForEveryType) {
  // Half a second before midnight, with the +0200 offset in force since that morning's change.
  const SysTime now = local_instant(kBerlin, "2025-03-30 23:59:59.5");
  Clock clock = Clock::fixed(now, kBerlin);
  // interval(0, 0, 1) adds one minute across midnight, and interval(0, 0, 0) falls back to one
  // calendar day, as in the ordinary rows.
  for (const Schedule& s : {Schedule{"daily", "00:00"}, Schedule{"weekly", "23:59"}, Schedule{"weekly", "02:30", 1},
                            Schedule{"monthly", "02:30"}, Schedule{"monthly", "02:30", 1}, Schedule{"N天", "02:30", 1},
                            Schedule{"N天", "02:30", 0}, Schedule{"other", "02:30"}, interval(0, 0, 1),
                            interval(0, 0, 0)}) {
    auto text = calculate_next_run_time(s, clock);
    // Plain string comparison suffices: every text has the same fixed-width layout, and any result
    // on the next day sorts after 2025-03-30 whatever its offset.
    EXPECT_GT(text, "2025-03-30T23:59:59+0200") << s.type;
  }
}

}  // namespace
}  // namespace lomira
