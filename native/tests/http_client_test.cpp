/*
 * Checks http_get against a local UpdateTestServer, whose routes are JSON descriptions of a reply:
 * status, body or filler size, stalls, headers and a declared length. Each test sets routes, calls
 * http_get with the tight limits of test_limits, and checks either the Result's error text or the
 * response's status, body and body_error. A failure before the status line fails the whole Result,
 * while a failure inside the body leaves the Result ok and sets body_error. The redirect tests add
 * an HTTPS server with a self-made certificate, and the stop test runs in a child process.
 */
#include "updater/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "update_test_support.h"

namespace lomira {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Short enough for tests: a second without a byte, a thousand bytes at most.
HttpLimits test_limits() {
  // max_body_bytes of 1000 is the limit that the "larger than 1000 bytes" message names, and the
  // one-second low-speed window is what makes the stall tests fail with "too slow" quickly.
  return HttpLimits{.connect_timeout = 2s, .low_speed_bytes = 1, .low_speed_time = 1s,
                    .total_timeout = 0ms, .max_body_bytes = 1000};
}

class HttpClientTest : public ::testing::Test {
 protected:
  test::UpdateTestServer server;
};

// Whether or not the size is announced, and even on status 500, the request itself succeeds: only
// body_error reports the excess, and the kept body never goes past 1000 bytes; a body of exactly
// 1000 bytes is no error.
TEST_F(HttpClientTest, ABodyPastTheLimitIsNotRead) {
  struct Case {
    const char* name;
    Json route;
    std::optional<std::string> body_error;
  };
  const std::string too_large = "the reply is larger than 1000 bytes";
  const Case cases[] = {
      {"announced", {{"status", 200}, {"filler", 5000}}, too_large},
      {"unannounced", {{"status", 200}, {"filler", 1 << 20}, {"no_length", true}}, too_large},
      {"error status", {{"status", 500}, {"filler", 5000}, {"no_length", true}}, too_large},
      {"exactly the limit", {{"status", 200}, {"filler", 1000}, {"no_length", true}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case replaces the route on the same path, so the server always answers with the current
    // case.
    server.route("/r", c.route);
    auto response = http_get(server.url("/r"), test_limits());
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
    EXPECT_EQ(response->body_error, c.body_error) << c.name;
    EXPECT_LE(response->body.size(), 1000u) << c.name;
  }
}

TEST_F(HttpClientTest, AServerThatStallsIsGivenUp) {
  // Before the status line nothing arrived; after it, the body is unreadable.
  server.route("/silent", Json{{"status", 200}, {"stall_before", 60}});
  auto silent = http_get(server.url("/silent"), test_limits());
  ASSERT_FALSE(silent.ok());
  EXPECT_NE(silent.error().find("too slow"), std::string::npos) << silent.error();

  // The headers promise 100 bytes but only 3 arrive before the stall, so status 200 is already
  // known and the slowness lands in body_error instead.
  server.route("/half", Json{{"status", 200}, {"body", "abc"}, {"declared_length", 100}, {"stall_after", 60}});
  auto half = http_get(server.url("/half"), test_limits());
  ASSERT_TRUE(half.ok()) << half.error();
  EXPECT_EQ(half->status, 200);
  ASSERT_TRUE(half->body_error);
  EXPECT_NE(half->body_error->find("too slow"), std::string::npos) << *half->body_error;
}

TEST_F(HttpClientTest, ATricklingServerMeetsTheWholeRequestsTimeOut) {
  HttpLimits limits = test_limits();
  // With a 60-second low-speed window, only the 500 ms limit on the whole request can end this
  // wait, so the error must say "timed out" rather than "too slow".
  limits.low_speed_time = 60s;
  limits.total_timeout = 500ms;
  server.route("/slow", Json{{"status", 200}, {"stall_before", 60}});
  auto slow = http_get(server.url("/slow"), limits);
  ASSERT_FALSE(slow.ok());
  EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
}

TEST(HttpClient, AConnectionNeverAcceptedTimesOut) {
  // A listener whose one-place queue is taken drops further connection attempts unanswered.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // A backlog of 0 plus the one connection queued below fills the queue, so the client's own
  // connect is never accepted and only the 300 ms connect timeout ends it; binding port 0 and
  // reading it back with getsockname gives a free port.
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  UniqueFd queued(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(queued.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  HttpLimits limits = test_limits();
  limits.connect_timeout = 300ms;
  auto response = http_get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", limits);
  ASSERT_FALSE(response.ok());
  // libcurl words it either way, depending on where the wait ended.
  const std::string& error = response.error();
  EXPECT_TRUE(error.find("Timeout was reached") != std::string::npos ||
              error.find("Connection timeout") != std::string::npos)
      << error;
}

// An HTTPS server with a certificate of its own, which the client is told to trust, and a
// plain HTTP server beside it.
class HttpRedirectTest : public ::testing::Test {
 protected:
  static fs::path certificate_dir() {
    static test::TempDir dir;
    // Function-local statics make the certificate once per process, shared by every test of this
    // fixture; the comma expression only runs the maker on first use.
    static bool made = (test::make_test_certificate(dir.path()), true);
    (void)made;
    return dir.path();
  }
  HttpLimits limits() const {
    HttpLimits l = test_limits();
    l.ca_file = (certificate_dir() / "cert.pem").string();
    return l;
  }
  void redirect(test::UpdateTestServer& from, const std::string& path, const std::string& to) {
    from.route(path, Json{{"status", 302}, {"headers", {{"Location", to}}}});
  }

  test::UpdateTestServer secure{0, certificate_dir()};
  test::UpdateTestServer plain;
};

TEST_F(HttpRedirectTest, NeverLeavesHttpsForPlainHttp) {
  secure.route("/file", 200, "secure file");
  plain.route("/file", 200, "plain file");
  plain.route("/after-https", 200, "plain file");
  redirect(secure, "/down", plain.url("/after-https"));
  redirect(secure, "/up-again", secure.url("/file"));
  redirect(plain, "/up", secure.url("/down"));
  redirect(secure, "/relative", "/file");
  redirect(plain, "/plain", "/file");
  redirect(secure, "/elsewhere", "file:///etc/passwd");
  redirect(secure, "/loop", "/loop");

  struct Case {
    std::string url;
    std::optional<std::string> body;  // none: refused
  };
  // The /up case reaches plain HTTP only through a second hop, so a refusal must apply to any
  // HTTPS-to-HTTP step in a chain. A file: target and a redirect to itself are both refused, the
  // latter after the ten-hop cap.
  const Case cases[] = {
      {secure.url("/down"), std::nullopt},
      {plain.url("/up"), std::nullopt},  // once encrypted, always
      {secure.url("/up-again"), "secure file"},
      {secure.url("/relative"), "secure file"},
      {plain.url("/plain"), "plain file"},
      {secure.url("/elsewhere"), std::nullopt},
      {secure.url("/loop"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto response = http_get(c.url, limits());
    if (!c.body) {
      EXPECT_FALSE(response.ok()) << c.url;
      continue;
    }
    ASSERT_TRUE(response.ok()) << c.url << ": " << response.error();
    EXPECT_EQ(response->status, 200) << c.url;
    EXPECT_EQ(response->body, *c.body) << c.url;
  }
  // The refused redirect must be stopped before any request is sent, not merely have its answer
  // thrown away.
  for (const auto& request : plain.requests()) EXPECT_NE(request["path"], "/after-https");
  EXPECT_EQ(http_get(secure.url("/down"), limits()).error(), "refused a redirect from HTTPS to plain HTTP");
  EXPECT_EQ(http_get(secure.url("/loop"), limits()).error(), "Maximum (10) redirects followed");
}

TEST_F(HttpRedirectTest, AnUntrustedCertificateIsRefused) {
  secure.route("/file", 200, "secure file");
  // Plain test_limits carries no ca_file, so the self-made certificate is unknown to the client.
  auto response = http_get(secure.url("/file"), test_limits());
  EXPECT_FALSE(response.ok());
}

TEST(HttpClient, StoppingEndsRequestsUnderWayAndRefusesNewOnes) {
  // The stop is for the rest of the process: it happens in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool as_expected = false;
        {
          test::UpdateTestServer server;
          server.route("/silent", Json{{"status", 200}, {"stall_before", 60}});
          HttpLimits patient = test_limits();
          patient.low_speed_time = 60s;
          Result<HttpResponse> pending = fail("not run");
          std::thread request([&] { pending = http_get(server.url("/silent"), patient); });
          while (server.requests().empty()) std::this_thread::sleep_for(10ms);
          stop_http_requests();
          request.join();
          auto later = http_get(server.url("/silent"), patient);
          as_expected = !pending.ok() && !later.ok() && later.error() == "the application is ending";
        }
        std::exit(as_expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lomira
