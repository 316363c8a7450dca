#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lomira {

// A semantic version: MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build-metadata identifiers
};

// Strict: three numbers without leading zeros, optional "-" pre-release and "+" build part,
// nothing around them (no "v", no spaces). The error names what is wrong.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: numbers, then pre-release (a version without one ranks higher), and where those
// are equal the build metadata decides, with no build metadata ranking lowest.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
inline bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

}  // namespace lomira
