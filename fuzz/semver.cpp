// Semantic versions: the input is two version texts separated by a line feed. Whatever
// parses is ordered consistently: equal to itself, and the two comparisons agree.
#include "fuzz_check.h"
#include "updater/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lomira;
  const std::string_view text = fuzz::text_of(data, size);
  const std::size_t cut = text.find('\n');
  auto a = parse_semver(text.substr(0, cut));
  fuzz::accepted(a);
  if (cut == std::string_view::npos) return 0;
  auto b = parse_semver(text.substr(cut + 1));
  if (!a || !b) return 0;
  fuzz::check(*a == *a && *b == *b, "a version equals itself");
  const auto ab = *a <=> *b;
  const auto ba = *b <=> *a;
  fuzz::check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "the order is antisymmetric");
  return 0;
}
