/*
 * Parses minisign public-key and signature files and checks a detached signature with libsodium.
 * Each key or signature line is base64-decoded and cut at fixed offsets: two algorithm bytes, the
 * 8-byte key identifier, then the key or the signature. Verification first compares key
 * identifiers. It then checks the signature over the data, or over its BLAKE2b hash when
 * pre-hashed. Last, it checks the global signature over the signature bytes followed by the
 * trusted comment. The base64 entry points decode the whole file text first and pass it to the
 * same parsers.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace lomira {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // Initialised once through a function-local static; a failed init makes every later check fail.
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

// Splits into lines on "\n", dropping a "\r" before it; a final newline ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // An empty text gives no lines, and a final newline adds no empty last line, but a blank line in
  // the middle is kept as an empty line.
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Key identifiers are shown as minisign shows them: the little-endian number in hex.
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  std::string out;
  char buf[3];
  // Bytes are printed from last to first: identifier bytes 01 02 03 04 05 06 07 08 show as
  // "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(buf, sizeof buf, "%02X", *it);
    out += buf;
  }
  return out;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  // Exactly N bytes are read; each caller checks the source length beforehand.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // Base64 gives at most three bytes for each four characters, and the extra three cover a final
  // group. Example: 56 characters leave room for 42 + 3 = 45 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are passed as ignorable, and `end` must reach the end of the text. So spaces, or
  // anything after valid base64, are refused rather than skipped.
  if (::sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("invalid base64");
  out.resize(len);
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  // Exactly two lines: anything after the key line, other than one final newline, is refused.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return fail("invalid public key: expected an untrusted comment line and a key line");
  auto raw = decode_base64(lines[1]);
  if (!raw) return fail("invalid public key: " + raw.error());
  // Two algorithm bytes, an 8-byte identifier and a 32-byte Ed25519 key.
  if (raw->size() != 2 + 8 + 32) return fail("invalid public key: wrong length");
  if (raw->substr(0, 2) != "Ed") return fail("invalid public key: unsupported algorithm");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view file_base64) {
  auto file = decode_base64(file_base64);
  if (!file) return fail("invalid public key: " + file.error());
  return parse_minisign_public_key(*file);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail("invalid signature: expected untrusted comment, signature, trusted comment and global signature");
  auto raw = decode_base64(lines[1]);
  if (!raw) return fail("invalid signature: " + raw.error());
  if (raw->size() != 2 + 8 + 64) return fail("invalid signature: wrong length");
  MinisignSignature sig;
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  // "ED" marks a signature over the file's hash, and "Ed" one over the file itself; any other pair
  // is refused.
  if (algorithm == "ED")
    sig.prehashed = true;
  else if (algorithm != "Ed")
    return fail("invalid signature: unsupported algorithm");
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
  // The comment is kept byte for byte after the prefix, because the global signature covers these
  // exact bytes.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global) return fail("invalid signature: global signature: " + global.error());
  if (global->size() != 64) return fail("invalid signature: global signature has the wrong length");
  copy_bytes(sig.global_signature, *global);
  return sig;
}

Status verify_minisign(std::string_view data, const MinisignPublicKey& key, const MinisignSignature& sig) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  // Identifiers are compared before any cryptography, and the message shows both in minisign's
  // form.
  if (sig.key_id != key.key_id)
    return fail("the signature was made with key " + key_id_text(sig.key_id) + ", not with the trusted key " +
                key_id_text(key.key_id));

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int verified;
  if (sig.prehashed) {
    // crypto_generichash_BYTES_MAX is 64 bytes, giving the BLAKE2b-512 hash that a pre-hashed
    // signature covers.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    ::crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    verified = ::crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    verified = ::crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (verified != 0) return fail("the signature does not match the file");

  // The global signature covers the 64 signature bytes followed by the trusted comment, so the
  // comment can't be altered without breaking this check.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (::crypto_sign_verify_detached(sig.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
    return fail("the trusted comment's signature does not verify");
  return ok();
}

Status verify_minisign_base64(std::string_view data, std::string_view public_key_base64,
                              std::string_view signature_base64) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  auto key = parse_minisign_public_key_base64(public_key_base64);
  if (!key) return fail(key.error());
  // The signature file is decoded whole here, and its lines are decoded again inside the parser.
  auto sig_file = decode_base64(signature_base64);
  if (!sig_file) return fail("invalid signature: " + sig_file.error());
  auto sig = parse_minisign_signature(*sig_file);
  if (!sig) return fail(sig.error());
  return verify_minisign(data, *key, *sig);
}

}  // namespace lomira
