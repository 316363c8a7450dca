// The minisign readers: base64, public-key files and signature files, as they come from a
// build setting and from the update server. Whatever parses is checked against a file.
#include "fuzz_check.h"
#include "updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lomira;
  const std::string_view text = fuzz::text_of(data, size);
  auto decoded = decode_base64(text);
  auto key = parse_minisign_public_key(text);
  auto signature = parse_minisign_signature(text);
  if (key && signature) (void)verify_minisign("update", *key, *signature);
  if (decoded) {
    // The server sends both files in base64; the build setting holds the key so.
    auto decoded_key = parse_minisign_public_key_base64(text);
    auto decoded_signature = parse_minisign_signature(*decoded);
    if (decoded_key && decoded_signature) (void)verify_minisign("update", *decoded_key, *decoded_signature);
  }
  return 0;
}
