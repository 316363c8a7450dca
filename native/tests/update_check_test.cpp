/*
 * Exercises check_for_updates against a loopback test server. Each test routes a status and body
 * to the check path, runs a check with a fixed identity, and inspects three things: the result or
 * its JSON form, the requests the server recorded, and the RememberedOffer the check writes into.
 * A reply naming a newer version is remembered as an offer (URL plus signature) for a later
 * download. Same or older versions keep the earlier offer, and the shown unreadable replies leave
 * it empty. version_response_from_text is tested directly for its error texts. An address that
 * cannot be reached or parsed yields a successful result marked server_unreachable instead of an
 * error.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>

#include "update_test_support.h"

namespace lomira {
namespace {

// Path the fixture's server answers on; check_for_updates appends the identity to it as a query
// string, as the first test shows.
constexpr const char* kPath = "/lomira/api/check-update/";

// Fixed identity whose version defaults to 0.1.1, the version the expected JSON treats as current;
// tests pass another version to vary the comparison.
UserInfo identity(std::string version = "0.1.1") {
  return UserInfo{"0b4f7c1e-2d3a-4e5f-8a9b-0c1d2e3f4a5b", "2025-03-01 09:05:07", std::move(version), "linux", "x86_64"};
}

std::string reply(const std::string& version, const std::string& extra = R"(,"notes":"Fixes")") {
  return R"({"version":")" + version + R"(","url":"https://dl.example/lomira-)" + version +
         R"(.dmg","signature":"c2ln")" + extra + "}";
}

// Each test gets a fresh server and an empty RememberedOffer; check passes the same `offer`, so
// whatever a check remembers can be inspected afterwards.
class UpdateCheckTest : public ::testing::Test {
 protected:
  Result<UpdateCheckResult> check(const UserInfo& info = identity()) {
    return check_for_updates(server.url(kPath), info, offer);
  }
  // Routes one reply and then checks; looped tests call this repeatedly and expect each new body
  // to be the one answered, so a later route replaces the earlier one.
  Result<UpdateCheckResult> check_reply(int status, const std::string& body, const UserInfo& info = identity()) {
    server.route(kPath, status, body);
    return check(info);
  }

  test::UpdateTestServer server;
  RememberedOffer offer;
};

TEST_F(UpdateCheckTest, SendsTheIdentityAsQueryWithNothingOfItsOwn) {
  // A 204 with an empty body keeps the check successful, so only the outgoing request is examined.
  server.route(kPath, 204, "");
  ASSERT_TRUE(check().ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  // The five identity fields go out in this fixed order; the space in install_time is sent as %20
  // while its colons stay literal.
  EXPECT_EQ(requests[0]["path"],
            "/lomira/api/check-update/?uuid=0b4f7c1e-2d3a-4e5f-8a9b-0c1d2e3f4a5b&install_time=2025-03-01%2009:05:07"
            "&version=0.1.1&platform=linux&arch=x86_64");
  // A GET with no body: everything the server needs travels in the query.
  EXPECT_EQ(requests[0]["body_length"], 0);
  std::vector<std::string> header_names;
  for (const auto& header : requests[0]["headers"]) header_names.push_back(header[0]);
  EXPECT_EQ(header_names, (std::vector<std::string>{"Host", "Accept"}));  // libcurl's own, nothing more
}

TEST_F(UpdateCheckTest, NoContentMeansNoUpdate) {
  auto result = check_reply(204, "");
  ASSERT_TRUE(result.ok()) << result.error();
  // With no content the latest version is reported as the current one and every optional field is
  // null.
  EXPECT_EQ(to_json(*result).dump(),
            R"({"update_available":false,"force_update":false,"latest_version":"0.1.1","current_version":"0.1.1",)"
            R"("download_url":null,"release_notes":null,"download_progress":null,"download_status":null,"signature":null})");
}

TEST_F(UpdateCheckTest, ANewerVersionIsOfferedAndRemembered) {
  auto result = check_reply(200, reply("0.2.0"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(to_json(*result).dump(),
            R"({"update_available":true,"force_update":false,"latest_version":"0.2.0","current_version":"0.1.1",)"
            R"("download_url":"https://dl.example/lomira-0.2.0.dmg","release_notes":"Fixes","download_progress":null,)"
            R"("download_status":null,"signature":"c2ln"})");
  // The offer is stored under the RememberedOffer lock, so a later download can match its URL and
  // signature.
  auto remembered = offer.lock();
  ASSERT_TRUE(remembered->has_value());
  EXPECT_EQ((*remembered)->url, "https://dl.example/lomira-0.2.0.dmg");
  EXPECT_EQ((*remembered)->signature, "c2ln");
}

TEST_F(UpdateCheckTest, TheSameOrAnOlderVersionOffersNothingAndKeepsTheLastOffer) {
  *offer.lock() = OfferedUpdate{"https://dl.example/earlier.dmg", "ZWFybGllcg=="};
  // 0.1.1-rc.1 is a pre-release of 0.1.1 and ranks below the current 0.1.1, so none of the three
  // counts as newer.
  for (const char* version : {"0.1.1", "0.1.0", "0.1.1-rc.1"}) {
    auto result = check_reply(200, reply(version));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result->update_available) << version;
    EXPECT_EQ(result->latest_version, version);
    // When there is no update, the reply's url, notes and signature are all dropped from the
    // result.
    EXPECT_FALSE(result->download_url || result->release_notes || result->signature || result->download_status);
  }
  EXPECT_EQ((*offer.lock())->url, "https://dl.example/earlier.dmg");
}

TEST_F(UpdateCheckTest, ForcesOnlyAJumpToThreeFromBeforeOne) {
  struct Case {
    const char* current;
    const char* latest;
    bool available;
    bool forced;
  };
  // The cases fit this rule: an update is forced when current is below 1.0.0 and latest is a
  // release of at least 3.0.0. 3.0.0-rc.1 is a pre-release, so not forced; 4.2.0+b is forced
  // because build metadata does not make a pre-release. 2.9.9 is too low, 1.0.0 is not below one,
  // and 1.0.0-rc.1 ranks below 1.0.0, so it is forced.
  for (const Case& c : {Case{"0.1.1", "3.0.0", true, true}, Case{"0.1.1", "3.0.0-rc.1", true, false},
                        Case{"0.1.1", "4.2.0+b", true, true}, Case{"0.1.1", "2.9.9", true, false},
                        Case{"1.0.0", "3.0.0", true, false}, Case{"1.0.0-rc.1", "3.0.0", true, true},
                        Case{"3.1.0", "3.0.0", false, false}}) {
    // Only the identity's version changes per case; the reply always carries c.latest.
    auto result = check_reply(200, reply(c.latest), identity(c.current));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->update_available, c.available) << c.current << " -> " << c.latest;
    EXPECT_EQ(result->force_update, c.forced) << c.current << " -> " << c.latest;
    EXPECT_EQ(result->current_version, c.current);
  }
}

TEST_F(UpdateCheckTest, MissingOrNullNotesGiveNullReleaseNotes) {
  // An empty `extra` omits notes entirely; absent and null notes both give no release notes while
  // the update still counts.
  for (const char* extra : {"", R"(,"notes":null)"}) {
    auto result = check_reply(200, reply("0.2.0", extra));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->update_available);
    EXPECT_FALSE(result->release_notes.has_value());
  }
}

TEST_F(UpdateCheckTest, AnyStatusWithAVersionReplyIsUsed) {
  // A 404 whose body parses is still used, which shows the status is not checked once a version
  // reply is read; unknown fields such as "extra" are ignored.
  auto result = check_reply(404, reply("0.2.0", R"(,"notes":"n","extra":{"ignored":[1,2]})"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->update_available);
  EXPECT_EQ(result->release_notes, "n");
}

TEST_F(UpdateCheckTest, UnreadableRepliesFail) {
  struct Case {
    int status;
    const char* body;
  };
  // Every body here is malformed or breaks a field rule: url and signature are required strings,
  // notes must be a string when present, and the version needs three numbers with no leading v.
  // The 500 fails because its HTML does not parse, as the 404 test above shows status alone is not
  // a reason.
  for (const Case& c : {
           Case{500, "<html><body>Internal Server Error</body></html>"},
           Case{200, "{\"version\":"},
           Case{200, ""},
           Case{200, "[]"},
           Case{200, R"({"version":"0.2.0","url":"u","notes":"n"})"},                  // no signature
           Case{200, R"({"version":"0.2.0","signature":"s"})"},                         // no url
           Case{200, R"({"version":"0.2.0","url":"u","signature":"s"} x)"},             // trailing text
           Case{200, R"({"version":"0.2.0","url":"u","signature":7})"},                 // wrong type
           Case{200, R"({"version":"0.2.0","url":"u","signature":"s","notes":3})"},     // wrong type
           Case{200, R"({"version":"v0.2.0","url":"u","signature":"s"})"},              // leading v
           Case{200, R"({"version":"0.2","url":"u","signature":"s"})"},                 // two numbers
       }) {
    auto result = check_reply(c.status, c.body);
    EXPECT_FALSE(result.ok()) << c.status << " " << c.body;
  }
  // None of the failed checks stored an offer.
  EXPECT_FALSE(offer.lock()->has_value());
}

TEST(VersionReply, RefusalsNameTheFirstProblemInFieldOrder) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Fields are checked in the order version, url, signature, notes, so {"signature":7} reports the
  // missing version rather than the bad signature type.
  for (const Case& c : {
           Case{"[]", "invalid type: sequence, expected struct VersionResponse"},
           Case{R"("0.2.0")", R"(invalid type: string "0.2.0", expected struct VersionResponse)"},
           Case{R"({"signature":7})", "missing field `version`"},
           Case{R"({"version":1,"signature":"s"})", "invalid type: integer `1`, expected a string"},
           Case{R"({"version":"0.2.0","signature":"s"})", "missing field `url`"},
           Case{R"({"version":"0.2.0","url":null,"signature":"s"})", "invalid type: null, expected a string"},
           Case{R"({"version":"0.2.0","url":"u","notes":"n"})", "missing field `signature`"},
           Case{R"({"version":"0.2.0","url":"u","signature":"s","notes":3})", "invalid type: integer `3`, expected a string"},
       })
    EXPECT_EQ(version_response_from_text(c.body).error(), c.error) << c.body;
}

TEST_F(UpdateCheckTest, ACurrentVersionThatIsNoVersionFails) {
  // A current version with only two numbers cannot be compared, so the check fails even though the
  // reply is valid.
  EXPECT_FALSE(check_reply(200, reply("0.2.0"), identity("0.1")).ok());
}

TEST_F(UpdateCheckTest, ABodyCutShortFails) {
  // The declared length of 4000 exceeds the real body, so the transfer ends short and the check
  // fails.
  server.route(kPath, Json{{"status", 200}, {"body", reply("0.2.0")}, {"declared_length", 4000}});
  auto result = check();
  ASSERT_FALSE(result.ok());
}

TEST_F(UpdateCheckTest, AReplyPastAMebibyteIsNotRead) {
  // A valid reply padded with white space: only its size is wrong.
  for (const bool announced : {true, false}) {
    // With announced true the size is sent up front; with no_length it is only discovered while
    // reading. Both paths hit the same limit and the same message.
    server.route(kPath, Json{{"status", 200}, {"body", reply("0.2.0") + std::string((1 << 20) + 1, ' ')},
                             {"no_length", !announced}});
    auto result = check();
    ASSERT_FALSE(result.ok()) << announced;
    EXPECT_EQ(result.error(), "the reply is larger than 1048576 bytes");
  }
  // Padded to exactly 1 << 20 = 1048576 bytes, a reply at the limit itself is still accepted.
  server.route(kPath, 200, reply("0.2.0") + std::string((1 << 20) - reply("0.2.0").size(), ' '));
  EXPECT_TRUE(check().ok());
}

TEST(UpdateCheckUnreachable, IsASuccessThatSaysSo) {
  RememberedOffer offer;
  // closed_loopback_port gives a port with no listener, so the connection is refused.
  const std::string base = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + kPath;
  auto result = check_for_updates(base, identity(), offer);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->update_available);
  EXPECT_FALSE(result->force_update);
  EXPECT_EQ(result->latest_version, "0.1.1");
  EXPECT_EQ(result->current_version, "0.1.1");
  // Unreachable is reported as a success: the current version stands in as latest, download_status
  // says server_unreachable, and the connection error follows a fixed prefix in release_notes.
  EXPECT_EQ(result->download_status, "server_unreachable");
  ASSERT_TRUE(result->release_notes.has_value());
  EXPECT_TRUE(result->release_notes->starts_with("无法连接到更新服务器: ")) << *result->release_notes;
  EXPECT_FALSE(result->download_url || result->signature);
}

TEST(UpdateCheckUnreachable, IncludesAnAddressTheUrlRulesRefuse) {
  RememberedOffer offer;
  // The host lacks its closing bracket, so the URL cannot even be parsed; this is still treated as
  // unreachable, not as a failure.
  auto result = check_for_updates("http://[::1/lomira/api/check-update/", identity(), offer);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->download_status, "server_unreachable");
}

}  // namespace
}  // namespace lomira
