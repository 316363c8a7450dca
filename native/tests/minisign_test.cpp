/*
 * Checks that minisign signatures are parsed and verified against a public key, using key pairs
 * and signatures made by the test helpers in a temporary folder. SetUp makes two key pairs, good
 * and other, and writes the test file. Each test signs that file with the good key, then passes
 * the base64 of a key file and a signature to verify_minisign_base64, or passes the parsed forms
 * to verify_minisign. Together the tests require prehashed and legacy signatures to be accepted,
 * and changed content, another key, a forged key id, a changed trusted comment and malformed text
 * to be refused.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "update_test_support.h"

namespace lomira {
namespace {

using test::base64_of;
using test::base64_of_file;

class MinisignTest : public ::testing::Test {
 protected:
  // Both key pairs and the file are made fresh for each test, before any test body signs the file.
  void SetUp() override {
    test::make_minisign_keys(dir.path(), "good");
    test::make_minisign_keys(dir.path(), "other");
    test::write_file(file, content);
  }
  // Signs the file on disk with the good secret key; legacy asks the helper for a signature that
  // is not prehashed, as the first test checks through parsed->prehashed.
  std::string sign(bool legacy = false) { return test::minisign_sign(file, dir.path() / "good.key", legacy); }
  std::string key_b64(const char* name) { return base64_of_file(dir.path() / (std::string(name) + ".pub")); }
  // Encodes text through a scratch file in the temporary folder, the same way the key files are
  // encoded.
  std::string b64(const std::string& text) { return base64_of(text, dir.path() / "scratch"); }

  test::TempDir dir;
  test::fs::path file = dir.path() / "lomira-0.2.0.dmg";
  // The explicit length keeps the embedded NUL and 0xFF bytes that a plain C string would cut off,
  // so verification runs on binary content.
  std::string content = std::string("update bytes\0\xFF with a NUL", 26);
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign(legacy);
    auto parsed = parse_minisign_signature(sig);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_EQ(parsed->trusted_comment, "lomira test update");
    auto verified = verify_minisign_base64(content, key_b64("good"), b64(sig));
    EXPECT_TRUE(verified.ok()) << (verified ? "" : verified.error());
  }
}

TEST_F(MinisignTest, RefusesAChangedFile) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign(legacy);
    std::string changed = content;
    // Flipping the lowest bit of the first byte changes the content by one bit while keeping its
    // length.
    changed[0] ^= 1;
    auto verified = verify_minisign_base64(changed, key_b64("good"), b64(sig));
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), "the signature does not match the file");
    // One appended byte must fail as well, so a longer file whose prefix was signed is not
    // accepted.
    EXPECT_FALSE(verify_minisign_base64(content + "x", key_b64("good"), b64(sig)).ok());
  }
}

TEST_F(MinisignTest, RefusesAnotherKey) {
  auto verified = verify_minisign_base64(content, key_b64("other"), b64(sign()));
  ASSERT_FALSE(verified.ok());
  // Only this phrase has to appear in the error, not the whole text.
  EXPECT_NE(verified.error().find("not with the trusted key"), std::string::npos) << verified.error();
}

// A key that claims the signer's identifier but holds other key bytes must still fail.
TEST_F(MinisignTest, RefusesAKeyWithTheRightIdButOtherBytes) {
  auto good = parse_minisign_public_key(test::read_file(dir.path() / "good.pub"));
  auto other = parse_minisign_public_key(test::read_file(dir.path() / "other.pub"));
  auto sig = parse_minisign_signature(sign());
  ASSERT_TRUE(good.ok() && other.ok() && sig.ok());
  MinisignPublicKey forged = *other;
  // The other key is given the good key's id, so only the key bytes differ; the next check shows
  // the same signature passes with the real good key, so the refusal comes from the bytes.
  forged.key_id = good->key_id;
  EXPECT_FALSE(verify_minisign(content, forged, *sig).ok());
  EXPECT_TRUE(verify_minisign(content, *good, *sig).ok());
}

TEST_F(MinisignTest, RefusesAChangedTrustedComment) {
  const std::string sig = sign();
  // The untrusted comment is not signed; the trusted one is.
  std::string untrusted_changed = sig;
  // 19 is the length of "untrusted comment: ", so the x lands at the start of that comment's text.
  untrusted_changed.insert(sig.find("untrusted comment: ") + 19, "x");
  EXPECT_TRUE(verify_minisign_base64(content, key_b64("good"), b64(untrusted_changed)).ok());
  std::string trusted_changed = sig;
  // 18 is the length of a newline plus "trusted comment: "; the leading newline keeps the match
  // off the untrusted comment line, which also contains that phrase.
  trusted_changed.insert(sig.find("\ntrusted comment: ") + 18, "x");
  auto verified = verify_minisign_base64(content, key_b64("good"), b64(trusted_changed));
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), "the trusted comment's signature does not verify");
}

TEST_F(MinisignTest, RefusesMalformedInput) {
  const std::string sig = sign();
  std::vector<std::string> lines;
  // Splits on newlines; when the text ends with a newline the last find leaves start at the end,
  // so no empty trailing line is added, and text without a final newline still yields its last
  // line through npos.
  for (std::size_t start = 0; start < sig.size();) {
    auto nl = sig.find('\n', start);
    lines.push_back(sig.substr(start, nl - start));
    start = nl == std::string::npos ? sig.size() : nl + 1;
  }
  // Four lines: untrusted comment, signature, trusted comment and global signature, in the order
  // the bad cases below rebuild them.
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> bad_signatures = {
      "",
      lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n",                           // no global signature
      lines[0] + "\n" + lines[1] + "\n" + "comment: x\n" + lines[3] + "\n",         // trusted comment unmarked
      "comment\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n",            // untrusted comment unmarked
      lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3] + "\n",  // short signature
      lines[0] + "\n" + lines[1] + "!\n" + lines[2] + "\n" + lines[3] + "\n",       // not base64
  };
  // Each malformed text is printed on failure to tell the cases apart.
  for (const auto& bad : bad_signatures)
    EXPECT_FALSE(verify_minisign_base64(content, key_b64("good"), b64(bad)).ok()) << bad;
  EXPECT_FALSE(verify_minisign_base64(content, key_b64("good"), "not base64").ok());
  EXPECT_FALSE(verify_minisign_base64(content, "not base64", b64(sig)).ok());
  // A key text holding only a comment line and no key line is refused too.
  EXPECT_FALSE(verify_minisign_base64(content, b64("untrusted comment: x\n"), b64(sig)).ok());
  // The lines may end with CR LF.
  std::string crlf;
  for (const auto& line : lines) crlf += line + "\r\n";
  // The same four lines with CR LF endings must still verify.
  EXPECT_TRUE(verify_minisign_base64(content, key_b64("good"), b64(crlf)).ok());
}

}  // namespace
}  // namespace lomira
