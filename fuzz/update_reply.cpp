// The reader of the update server's reply, and the version it carries: a server's bytes
// either fail with a message or give a reply whose version the check can compare.
#include "fuzz_check.h"
#include "updater/semver.h"
#include "updater/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lomira;
  auto reply = version_response_from_text(fuzz::text_of(data, size));
  if (!fuzz::accepted(reply)) return 0;
  if (auto latest = parse_semver(reply->version)) {
    static const SemVer current = parse_semver("0.1.1").value();
    const bool newer = *latest > current;
    fuzz::check(newer == (current < *latest), "the comparison is consistent");
  }
  return 0;
}
