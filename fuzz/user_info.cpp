// The reader of user_info.json: any text either fails with a message or gives an identity
// that is written and read back unchanged.
#include "common/strict_json.h"
#include "fuzz_check.h"
#include "identity/user_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lomira;
  auto info = user_info_from_text(std::string(fuzz::text_of(data, size)));
  if (!fuzz::accepted(info)) return 0;
  auto text = dump_json(to_json(*info), 2);
  fuzz::check(text.ok(), "an identity that was read can be written");
  auto again = user_info_from_text(*text);
  fuzz::check(again.ok() && *again == *info, "a written identity reads back the same");
  return 0;
}
