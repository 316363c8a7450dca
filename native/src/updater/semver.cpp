/*
 * Parses and orders semantic versions. parse_semver cuts off the build part at the first '+', then
 * the pre-release at the first '-' of what remains, and requires exactly three numeric parts.
 * Pre-release and build parts are split on dots, and each identifier is checked for allowed
 * characters. Ordering compares the three numbers, then ranks a version without a pre-release
 * above one with it. It then compares pre-release lists identifier by identifier, and last the
 * build lists the same way.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace lomira {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

Result<std::uint64_t> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return fail(std::string("empty ") + what + " version number");
  if (!all_digits(s)) return fail(std::string("invalid character in ") + what + " version number");
  // A lone "0" is allowed; "01" is refused.
  if (s.size() > 1 && s[0] == '0') return fail(std::string("leading zero in ") + what + " version number");
  std::uint64_t value = 0;
  // from_chars reports a value above 2^64 - 1 as out of range, which gives the "too large" error.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size())
    return fail(std::string(what) + " version number is too large");
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    // Every dot yields a part, so "1..2" gives an empty middle part and "1." an empty last part;
    // the callers refuse both.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

Result<std::vector<std::string>> parse_identifiers(std::string_view s, const char* what, bool numeric_strict) {
  std::vector<std::string> out;
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return fail(std::string("empty identifier in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return fail(std::string("invalid character in ") + what);
    // Only identifiers made wholly of digits are held to this: "01" is refused, while "01a" is
    // accepted.
    if (numeric_strict && all_digits(id) && id.size() > 1 && id[0] == '0')
      return fail(std::string("leading zero in ") + what + " identifier");
    out.emplace_back(id);
  }
  return out;
}

// Numeric identifiers compare as numbers (by length first, having no leading zeros in
// pre-release; build metadata may have them, so those are compared after stripping).
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  a = strip(a);
  b = strip(b);
  // Without leading zeros, the longer digit string is the larger number: "10" beats "9" on length
  // alone. This works at any length, with no conversion that could overflow.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) return compare_numeric(a, b);
  // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  // Alphanumeric identifiers compare byte by byte, so "Beta" < "alpha".
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  // When one list is a prefix of the other, the longer one ranks higher: "alpha" < "alpha.1". Two
  // empty lists are equal.
  return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty version string");
  std::string_view rest = text;
  std::string_view build_text, pre_text;
  bool has_build = false, has_pre = false;
  // '+' is searched first, so a hyphen inside build metadata, as in "1.0.0+build-5", is not taken
  // as a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  // Only the first '-' splits, so "1.0.0-rc-1" has the single pre-release identifier "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }
  auto numbers = split_dots(rest);
  if (numbers.size() != 3)
    return fail("expected three dot-separated version numbers in \"" + std::string(text) + "\"");
  SemVer v;
  LOMIRA_TRY(v.major, parse_number(numbers[0], "major"));
  LOMIRA_TRY(v.minor, parse_number(numbers[1], "minor"));
  LOMIRA_TRY(v.patch, parse_number(numbers[2], "patch"));
  if (has_pre) {
    LOMIRA_TRY(v.pre, parse_identifiers(pre_text, "pre-release", true));
  }
  if (has_build) {
    LOMIRA_TRY(v.build, parse_identifiers(build_text, "build metadata", false));
  }
  return v;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release ranks below the release it leads up to.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
  // Build metadata decides only when everything else ties. An empty build list ranks below any
  // non-empty one through the length rule in compare_lists.
  return compare_lists(a.build, b.build);
}

}  // namespace lomira
