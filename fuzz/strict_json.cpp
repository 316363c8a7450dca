// The strict JSON reader: any text either fails with a message or gives a value that the
// writer writes back and the reader reads again unchanged.
#include "common/strict_json.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lomira;
  auto value = parse_json_strict(fuzz::text_of(data, size));
  if (!fuzz::accepted(value)) return 0;
  for (int indent : {-1, 2}) {
    auto text = dump_json(*value, indent);
    fuzz::check(text.ok(), "what was read can be written");
    auto again = parse_json_strict(*text);
    fuzz::check(again.ok() && *again == *value, "what was written reads back the same");
  }
  return 0;
}
