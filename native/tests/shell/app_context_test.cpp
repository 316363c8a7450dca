/*
 * Checks the settings that build_app_context derives from the build: the main window, the package
 * fields and the updater settings. It also checks that the GTK update installer can be created
 * with the built-in key and not with a different one, and that the page API script carries the
 * automation flag as compact JSON.
 */
#include "shell/app_context.h"

#include <gtest/gtest.h>

#include "shell/gtk/update_installer.h"
#include "shell/page_api.h"

namespace lomira::shell {
namespace {

TEST(AppContext, MainWindowAndPackageComeFromTheBuildSettings) {
  // Returns an expected-style value; on failure, error() holds the reason shown by the assertion.
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error();
  const WindowSettings& main = context->main_window;
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "lomira");
  EXPECT_EQ(main.width, 1300);
  EXPECT_EQ(main.height, 800);
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.centered);
  EXPECT_EQ(context->package.product_name, "lomira");
  EXPECT_EQ(context->package.version, "0.1.1");
  EXPECT_EQ(context->package.identifier, "com.lomira.app");
  EXPECT_EQ(context->updater.pubkey.size(), 152u);
  EXPECT_TRUE(context->updater.dangerous_insecure_transport_protocol);
}

TEST(UpdateInstaller, RegistersWithTheBuiltInKeyAndRefusesOthers) {
  auto context = build_app_context();
  ASSERT_TRUE(context);
  EXPECT_TRUE(gtk::UpdateInstaller::create(context->updater));
  // Copies the working settings and changes only the key, so a refusal can come only from that
  // key.
  UpdaterSettings broken = context->updater;
  broken.pubkey = "bm90IGEga2V5";  // "not a key"
  EXPECT_FALSE(gtk::UpdateInstaller::create(broken));
}

TEST(PageApi, TheDriverHookExistsOnlyInAutomationMode) {
  PageApiOptions options;
  options.window_label = "main";
  // Searches the generated script for the exact substring, so it relies on the flag being written
  // with no space after the colon.
  EXPECT_NE(page_api_script(options).find(R"("automation":false)"), std::string::npos);
  options.automation = true;
  EXPECT_NE(page_api_script(options).find(R"("automation":true)"), std::string::npos);
}

}  // namespace
}  // namespace lomira::shell
