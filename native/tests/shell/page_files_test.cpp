#include "shell/page_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/page_origin.h"
#include "test_support.h"

namespace lomira::shell {
namespace {

// One PageFiles over the embedded table is shared by every test, which only read from it.
const PageFiles pages(embedded_page_files());

TEST(PageFiles, EveryPageFileIsEmbeddedAndServedAsOnDisk) {
  for (const char* name : {"index.html", "main.js", "task-scheduler.js", "update-checker.js", "updater.js",
                           "user-info.js", "log-viewer.html", "log-viewer.js", "styles.css"}) {
    auto file = pages.serve(std::string("/") + name);
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(file->body, test::read_file(std::filesystem::path(LOMIRA_PAGE_DIR) / name)) << name;
  }
}

TEST(PageFiles, RequestPaths) {
  struct Case {
    const char* path;
    const char* served;  // nullptr: not found
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"/log-viewer.html?taskId=task_1", "/log-viewer.html"},
      {"/main.js#top", "/main.js"},
      {"/missing.js", nullptr},
      {"/../CMakeLists.txt", nullptr},
      {"/./index.html", nullptr},
      {"/sub/../index.html", nullptr},
      {"index.html", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto file = pages.serve(c.path);
    if (!c.served) {
      EXPECT_FALSE(file) << c.path;
      continue;
    }
    ASSERT_TRUE(file) << c.path;
    // An alias is compared by body with its canonical path, so "/" must give exactly the bytes of
    // "/index.html".
    EXPECT_EQ(file->body, pages.serve(c.served)->body) << c.path;
  }
}

TEST(PageFiles, EveryResponseCarriesTheSecurityPolicyAndItsContentType) {
  std::vector<std::string> paths{"/", "/log-viewer.html?taskId=task_1", "/missing.js", "/../index.html", ""};
  for (const EmbeddedFile& file : embedded_page_files()) paths.emplace_back(file.path);
  for (const std::string& path : paths) {
    const PageResponse response = pages.respond(path);
    // The expected status comes from serve on the same path, so respond must find exactly the
    // files serve finds.
    const bool found = pages.serve(path).ok();
    EXPECT_EQ(response.status, found ? 200 : 404) << path;
    EXPECT_THAT(response.headers,
                testing::UnorderedElementsAre(testing::Pair("Content-Type", response.content_type),
                                              testing::Pair("Content-Security-Policy", std::string(kContentSecurityPolicy))))
        << path;
  }
  EXPECT_EQ(pages.respond("/styles.css").body, pages.serve("/styles.css")->body);
  EXPECT_EQ(pages.respond("/missing.js").body, "Not Found");
}

TEST(PageFiles, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/main.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/styles.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/icon.svg"), "image/svg+xml");
  // Upper-case PNG still maps to image/png, so the extension match ignores case.
  EXPECT_EQ(content_type_for("/icon.PNG"), "image/png");
  // The dot in the directory name is not taken as an extension: a last segment without a dot falls
  // back to application/octet-stream.
  EXPECT_EQ(content_type_for("/dir.d/README"), "application/octet-stream");
  // The type comes from the path before the query, so "?x=1.js" does not turn the page into
  // JavaScript.
  EXPECT_EQ(pages.serve("/log-viewer.html?x=1.js")->content_type, "text/html; charset=utf-8");
}

TEST(PageOrigin, WindowUrlsResolveOnlyToTheApplicationsOrigin) {
  EXPECT_EQ(resolve_page_url("index.html"), "lomira://localhost/index.html");
  EXPECT_EQ(resolve_page_url("/log-viewer.html?taskId=7"), "lomira://localhost/log-viewer.html?taskId=7");
  EXPECT_EQ(resolve_page_url("lomira://localhost/styles.css"), "lomira://localhost/styles.css");
  for (const char* elsewhere : {"https://example.com/", "//example.com/x", "javascript:alert(1)", "file:///etc/passwd",
                                "lomira://other/index.html"})
    EXPECT_EQ(resolve_page_url(elsewhere), "") << elsewhere;
}

TEST(PageOrigin, PageAndExternalAddresses) {
  EXPECT_TRUE(is_page_url("lomira://localhost/index.html"));
  EXPECT_TRUE(is_page_url("LOMIRA://LOCALHOST/index.html"));
  // A longer host, user info before @, and an address with no path all fail, while the scheme and
  // host match without regard to case.
  for (const char* other : {"lomira://localhost.evil/", "lomira://localhost@evil/", "lomira://localhost", "about:blank"})
    EXPECT_FALSE(is_page_url(other)) << other;
  for (const char* external : {"http://a.b/", "HTTPS://a.b/", "mailto:x@y.z", "tel:+123"})
    EXPECT_TRUE(is_external_url(external)) << external;
  for (const char* other : {"file:///etc", "javascript:void(0)", "lomira://localhost/", "ftp://x/"})
    EXPECT_FALSE(is_external_url(other)) << other;
}

}  // namespace
}  // namespace lomira::shell
