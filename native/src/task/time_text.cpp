/*
 * Turns a fixed-layout date-time text into a UTC instant, reading it left to right with small
 * digit and character readers. It reads the date, a 'T' or space, and the time. Then either the
 * text ends, and the wall time is read in the given zone, or, for the 'T' form only, it may go on
 * with a fraction of one to nine digits, which is dropped, and then a 'Z' or a numeric offset.
 */
#include "task/time_text.h"

#include <date/tz.h>

namespace lomira {
namespace {

// Reads exactly `width` digits at `at`, moving past them.
bool digits(std::string_view text, std::size_t& at, std::size_t width, int& out) {
  // The bounds check comes first, so the loop never reads past the end; `out` is written only when
  // every digit is valid.
  if (at + width > text.size()) return false;
  int n = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  at += width;
  out = n;
  return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<std::chrono::sys_seconds> parse_time_text(std::string_view text, TimeZone zone) {
  using namespace std::chrono;
  std::size_t at = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!digits(text, at, 4, y) || !expect(text, at, '-') || !digits(text, at, 2, mo) || !expect(text, at, '-') ||
      !digits(text, at, 2, d))
    return std::nullopt;
  if (at >= text.size() || (text[at] != 'T' && text[at] != ' ')) return std::nullopt;
  // The separator decides which endings are allowed. The space form must end after the seconds,
  // and only the 'T' form may carry a fraction and an offset.
  const bool iso = text[at++] == 'T';
  if (!digits(text, at, 2, h) || !expect(text, at, ':') || !digits(text, at, 2, mi) || !expect(text, at, ':') ||
      !digits(text, at, 2, s))
    return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                 date::day{static_cast<unsigned>(d)}};
  // ymd.ok() refuses dates such as 2026-02-30; hour 24 and second 60 are refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const auto wall = date::local_days{ymd} + hours{h} + minutes{mi} + seconds{s};

  if (at == text.size()) {
    // A text without an offset has no meaning without a zone, so it names no instant.
    if (!zone) return std::nullopt;
    // A wall time that occurs twice, when clocks go back, takes the earlier of its two instants.
    return zone->to_sys(wall, date::choose::earliest);
  }
  if (!iso) return std::nullopt;
  if (text[at] == '.') {
    std::size_t fraction_digits = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++fraction_digits;
    if (fraction_digits == 0 || fraction_digits > 9) return std::nullopt;
  }
  // The wall time is taken as UTC first; the offset then shifts it.
  const sys_seconds utc{wall.time_since_epoch()};
  if (at < text.size() && text[at] == 'Z') return at + 1 == text.size() ? std::optional(utc) : std::nullopt;
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
  const bool east = text[at++] == '+';
  int oh = 0, om = 0;
  if (!digits(text, at, 2, oh)) return std::nullopt;
  // The colon is optional, so "+0800" and "+08:00" both parse.
  if (at < text.size() && text[at] == ':') ++at;
  if (!digits(text, at, 2, om) || at != text.size() || oh > 23 || om > 59) return std::nullopt;
  const seconds offset = hours{oh} + minutes{om};
  // Example: 09:05:00+0800 is 01:05:00 UTC, so an offset east of UTC is subtracted and one west of
  // it is added.
  return east ? utc - offset : utc + offset;
}

}  // namespace lomira
