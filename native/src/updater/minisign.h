#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lomira {

// A minisign public key: the 8-byte key identifier and the Ed25519 key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature: over the file itself ("Ed", legacy) or over its BLAKE2b-512 hash
// ("ED", pre-hashed), plus the global signature over that signature and the trusted comment.
struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard base64 with padding, nothing else allowed.
Result<std::string> decode_base64(std::string_view text);

// The contents of a public-key file: an untrusted-comment line, then the key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// The same from the base64 of a public-key file, the form the build settings hold it in.
Result<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view file_base64);

// The contents of a signature file: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks the key identifiers, the signature over `data` and the global signature.
Status verify_minisign(std::string_view data, const MinisignPublicKey& key, const MinisignSignature& sig);

// The same from the base64 of a public-key file and the base64 of a signature file.
Status verify_minisign_base64(std::string_view data, std::string_view public_key_base64,
                              std::string_view signature_base64);

}  // namespace lomira
