/*
 * Tests download_update. It takes an address, an optional downloads folder, a base64 public key,
 * the RememberedOffer a check fills, and a VerifiedDownloads record. The fixture serves one file
 * from a temporary folder and signs it with generated minisign keys. offer() stores an address and
 * signature in the RememberedOffer the way a successful check does. Tests cover signature refusal,
 * legacy signatures, redirects, link and dot-name protection, size limits and cleanup on failure,
 * plus the helpers update_file_name and quoted_path.
 */
#include "updater/update_download.h"

#include <gtest/gtest.h>

#include "update_test_support.h"

namespace lomira {
namespace {

namespace fs = std::filesystem;

class UpdateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(downloads);
    // Two key pairs: public_key trusts only "good", and "other" provides the wrong-key cases.
    test::make_minisign_keys(keys.path(), "good");
    test::make_minisign_keys(keys.path(), "other");
    test::write_file(source, content);
    server.route_file("/files/lomira-0.2.0.dmg", 200, source);
  }

  // Signs the served file with `key` and remembers that signature as offered for `address`.
  void offer(const std::string& address, const char* key = "good", bool legacy = false) {
    // legacy selects the older signature form; the base64 step uses a scratch folder under keys.
    const std::string sig = test::minisign_sign(source, keys.path() / (std::string(key) + ".key"), legacy);
    *remembered.lock() = OfferedUpdate{address, test::base64_of(sig, keys.path() / "scratch")};
  }
  std::string public_key() { return test::base64_of_file(keys.path() / "good.pub"); }
  Result<fs::path> download(const std::string& address) {
    // `verified` records each successful download, the same record a later install is checked
    // against.
    return download_update(address, downloads, public_key(), remembered, verified);
  }
  // Offers the served file, signed with the good key, for `address` and downloads it.
  Result<fs::path> offer_and_download(const std::string& address) {
    offer(address);
    return download(address);
  }

  test::TempDir home, keys, served;
  // Declaration order matters: downloads needs home, source needs served, and url needs server, so
  // those are constructed first.
  fs::path downloads = home.path() / "Downloads";
  fs::path source = served.path() / "lomira-0.2.0.dmg";
  std::string content = "a disk image, more or less\n";
  test::UpdateTestServer server;
  RememberedOffer remembered;
  VerifiedDownloads verified;
  std::string url = server.url("/files/lomira-0.2.0.dmg");
};

TEST_F(UpdateDownloadTest, SavesAVerifiedFileUnderItsNameAndOverwritesIt) {
  offer(url);
  // The older, longer file must be replaced entirely, so no tail of it may survive. Two rounds
  // show the offer stays usable, and each round fetches the file again, giving two requests.
  test::write_file(downloads / "lomira-0.2.0.dmg", "an older download that is much longer than the new one");
  for (int round = 0; round < 2; ++round) {
    auto path = download(url);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, downloads / "lomira-0.2.0.dmg");
    EXPECT_EQ(test::read_file(*path), content);
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateDownloadTest, AcceptsALegacySignature) {
  offer(url, "good", true);
  auto path = download(url);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(test::read_file(*path), content);
}

TEST_F(UpdateDownloadTest, FollowsARedirect) {
  // A 302 to the served file; the saved name comes from the requested address, latest.dmg, not
  // from the redirect target.
  server.route("/latest.dmg", Json{{"status", 302}, {"body", ""}, {"headers", {{"Location", url}}}});
  auto path = offer_and_download(server.url("/latest.dmg"));
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, downloads / "latest.dmg");
  EXPECT_EQ(test::read_file(*path), content);
}

TEST_F(UpdateDownloadTest, RefusesAndRemovesWhatDoesNotVerify) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"no offer at all", [&] { *remembered.lock() = std::nullopt; }},
      {"an offer for another address", [&] { offer(server.url("/files/other.dmg")); }},
      {"another key", [&] { offer(url, "other"); }},
      {"a changed file",
       [&] {
         offer(url);
         test::write_file(source, content + "tampered");
       }},
      {"a changed trusted comment",
       [&] {
         const std::string sig = test::minisign_sign(source, keys.path() / "good.key");
         std::string changed = sig;
         // Alters six characters of the trusted comment while leaving the file intact, so only the
         // comment's signature no longer matches.
         changed.replace(changed.find("lomira test update"), 6, "LOMIRA");
         *remembered.lock() = OfferedUpdate{url, test::base64_of(changed, keys.path() / "scratch")};
       }},
  };
  for (const auto& c : cases) {
    // Restores the source each round because the "a changed file" case tampers with it.
    test::write_file(source, content);
    test::write_file(downloads / "lomira-0.2.0.dmg", "left from before");
    c.arrange();
    auto path = download(url);
    ASSERT_FALSE(path.ok()) << c.what;
    EXPECT_TRUE(path.error().starts_with("the update's signature did not verify: ")) << c.what << ": " << path.error();
    // Only the download's own temporary file goes: what had the name before stays.
    EXPECT_EQ(test::read_file(downloads / "lomira-0.2.0.dmg"), "left from before") << c.what;
    // Exactly one entry remains, so no temporary file from the refused download is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 1) << c.what;
  }
}

TEST_F(UpdateDownloadTest, NeverWritesThroughALinkOrAsksWithoutAnOffer) {
  test::TempDir outside;
  const fs::path target = outside.path() / "precious";
  test::write_file(target, "precious");
  // A link with the download's name points outside the folder; writing through it would change the
  // target.
  fs::create_symlink(target, downloads / "lomira-0.2.0.dmg");

  auto refused = download(url);  // nothing offered: the server is not even asked
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(server.requests().empty());
  offer(url, "other");
  ASSERT_FALSE(download(url).ok());
  EXPECT_EQ(test::read_file(target), "precious");
  // After the refusals the link is still there, untouched.
  EXPECT_TRUE(fs::is_symlink(downloads / "lomira-0.2.0.dmg"));

  offer(url);
  auto saved = download(url);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_FALSE(fs::is_symlink(*saved));  // the link itself is replaced, its target untouched
  EXPECT_EQ(test::read_file(*saved), content);
  EXPECT_EQ(test::read_file(target), "precious");
}

TEST_F(UpdateDownloadTest, RefusesNamesThatAreEmptyOrStartWithADot) {
  test::write_file(downloads / ".bashrc", "my settings");
  // Empty, ".", ".." and hidden names are refused before any request is made, so the existing
  // .bashrc survives.
  for (const char* name : {"", ".", "..", ".bashrc"}) {
    const std::string address = server.url("/files/") + name;
    server.route_file(std::string("/files/") + name, 200, source);
    auto path = offer_and_download(address);
    ASSERT_FALSE(path.ok()) << name;
    EXPECT_EQ(path.error(), "the download address does not end in a file name that can be saved: \"" +
                                std::string(name) + "\"");
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(test::read_file(downloads / ".bashrc"), "my settings");
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 1);
}

TEST_F(UpdateDownloadTest, AnErrorStatusCreatesNoFile) {
  auto path = offer_and_download(server.url("/files/missing.dmg"));
  ASSERT_FALSE(path.ok());
  EXPECT_NE(path.error().find("404"), std::string::npos) << path.error();
  EXPECT_TRUE(fs::is_empty(downloads));
}

TEST_F(UpdateDownloadTest, ABodyCutShortLeavesNothing) {
  server.route("/files/short.dmg", Json{{"status", 200}, {"body", "abc"}, {"declared_length", 100}});
  auto path = offer_and_download(server.url("/files/short.dmg"));
  ASSERT_FALSE(path.ok());
  EXPECT_TRUE(fs::is_empty(downloads));
}

TEST_F(UpdateDownloadTest, AnUpdateAnnouncedPastAGibibyteIsNotRead) {
  // The announced length is one byte past 1 << 30 = 1073741824, so the reply is refused on its
  // announced size.
  server.route("/files/huge.dmg", Json{{"status", 200}, {"body", "abc"}, {"declared_length", (1LL << 30) + 1}});
  auto path = offer_and_download(server.url("/files/huge.dmg"));
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "the reply is larger than 1073741824 bytes");
}

TEST_F(UpdateDownloadTest, AnAddressEndingInASlashCannotBeSaved) {
  server.route_file("/files/", 200, source);
  auto path = offer_and_download(server.url("/files/"));
  ASSERT_FALSE(path.ok());
  // The downloads folder survives and is not replaced by a file.
  EXPECT_TRUE(fs::is_directory(downloads));
}

TEST_F(UpdateDownloadTest, KeepsTheQueryInTheFileName) {
  auto path = offer_and_download(url + "?channel=beta");
  ASSERT_TRUE(path.ok()) << path.error();
  // The query is kept because update_file_name splits only at the last slash, with no URL parsing.
  EXPECT_EQ(*path, downloads / "lomira-0.2.0.dmg?channel=beta");
}

TEST_F(UpdateDownloadTest, NoResponseFailsWithoutAFile) {
  // A closed port, a file URL, an ftp URL and an unparsable IPv6 host: each fails and saves
  // nothing.
  for (const std::string& address : std::vector<std::string>{"http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/x.dmg",
                                     "file://" + source.string(), "ftp://127.0.0.1/x.dmg", "http://[::1/x.dmg"}) {
    auto path = offer_and_download(address);
    ASSERT_FALSE(path.ok()) << address;
    EXPECT_TRUE(fs::is_empty(downloads)) << address;
  }
}

TEST(UpdateDownload, WithoutADownloadsFolderFails) {
  RememberedOffer remembered;
  VerifiedDownloads verified;
  // Without a downloads folder, the call fails with a fixed message.
  auto path = download_update("http://127.0.0.1:1/x.dmg", std::nullopt, "", remembered, verified);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "无法获取下载目录");
}

TEST(UpdateFileName, IsEverythingAfterTheLastSlash) {
  // "#x" stays in the name, and the query's own slash decides the split: "?file=a/b.pkg#x" yields
  // "b.pkg#x".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/a/b/lomira-0.2.0.dmg", "lomira-0.2.0.dmg"},
      {"https://h/a/", ""},
      {"https://h/get?file=a/b.pkg#x", "b.pkg#x"},
      {"plain.dmg", "plain.dmg"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(update_file_name(url), name) << url;
}

TEST(QuotedPath, EscapesLikeADebugString) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/Downloads/a.dmg", "\"/home/u/Downloads/a.dmg\""},
      {"/d/a \"b\"\\c", "\"/d/a \\\"b\\\"\\\\c\""},
      {"/d/a\nb\tc\x01", "\"/d/a\\nb\\tc\\u{1}\""},
      {"/d/中文.dmg", "\"/d/中文.dmg\""},
      {"/d/\xFF.dmg", "\"/d/\\xFF.dmg\""},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(quoted_path(path), shown) << path;
}

}  // namespace
}  // namespace lomira
