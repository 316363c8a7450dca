// The three update commands, through the command table in this process (a fake host
// records restarts) and through the test build of lomira-cli against a loopback server
// on its fixed port.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "app/command_table.h"
#include "app/state.h"
#include "update_test_support.h"

namespace lomira {
namespace {

namespace fs = std::filesystem;
// Path the check endpoint is routed on; the fixture builds the table's update URL from it.
constexpr const char* kCheckPath = "/lomira/api/check-update/";

// Counts restart requests instead of restarting, so tests can assert that a failed or refused
// install never restarts.
class RecordingHost : public AppHost {
 public:
  void restart() override { ++restarts; }
  int restarts = 0;
};

// Builds a reply with fixed Chinese notes; building it as Json and dumping it escapes any url or
// signature correctly.
std::string signed_reply(const std::string& version, const std::string& url, const std::string& signature_b64) {
  return Json{{"version", version}, {"url", url}, {"notes", "新功能"}, {"signature", signature_b64}}.dump();
}

// Runs commands as the desktop app would, with HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in a
// temporary home and the settings pointing at a loopback server and a fresh key.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  // Order matters here. The data folder must exist before UserInfoManager::create stores the
  // identity in it. The table is built last, with the server URL and the base64 of the fresh
  // public key, so downloads verify against the key offer_file signs with.
  void SetUp() override {
    fs::create_directories(home.path() / "Downloads");
    test::make_minisign_keys(keys.path(), "update");
    fs::create_directories(test::data_dir(home.path()));
    auto identity = UserInfoManager::create(test::data_dir(home.path()), Clock::system());
    ASSERT_TRUE(identity.ok()) << identity.error();
    // The manager is shared through a Guarded lock because check_update reads and repairs the
    // stored version from a background job.
    state.user_info_manager = std::make_shared<Guarded<UserInfoManager>>(std::move(identity).value());
    table = build_command_table(UpdateSettings{server.url(kCheckPath), test::base64_of_file(keys.path() / "update.pub")});
  }
  // Calls a command and waits for its answer; background jobs get a thread of their own.
  Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    // The table answers through the callback, possibly from a worker thread, so call blocks on
    // this promise.
    std::promise<CommandResult> answered;
    std::vector<std::thread> workers;
    CommandContext ctx{state, host};
    // The scheduler starts each background job on its own thread as soon as it is emplaced; the
    // second callback fulfils the promise.
    table.call(
        name, args, ctx, [&workers](std::function<void()> job) { workers.emplace_back(std::move(job)); },
        [&answered](CommandResult r) { answered.set_value(std::move(r)); });
    CommandResult result = answered.get_future().get();
    // Joining after the answer keeps any job from outliving the references captured by the
    // lambdas, and lets its side effects finish before assertions run.
    for (auto& w : workers) w.join();
    return test::answer_document(result);
  }

  // Serves `content` at /files/{name} and makes the check endpoint offer it as 0.2.0.
  std::string offer_file(const std::string& name, const std::string& content) {
    // The file is written and served first, then signed with the fixture key. The signature is
    // base64-encoded through a scratch folder and placed in the check reply, so only a
    // check_update in this process makes the download verifiable.
    const fs::path file = served.path() / name;
    test::write_file(file, content);
    server.route_file("/files/" + name, 200, file);
    const std::string sig = test::minisign_sign(file, keys.path() / "update.key");
    const std::string url = server.url("/files/" + name);
    server.route(kCheckPath, 200, signed_reply("0.2.0", url, test::base64_of(sig, keys.path() / "scratch")));
    return url;
  }

  // Offers `content` as `name`, checks (which must succeed) and downloads what was offered.
  Result<Json> offer_and_download(const std::string& name, const std::string& content) {
    const std::string url = offer_file(name, content);
    auto checked = call("check_update");
    EXPECT_TRUE(checked.ok()) << checked.error();
    // Returns the failed check itself so the caller reports it rather than a confusing download
    // error.
    if (!checked.ok()) return checked;
    return call("download_app_update", {{"downloadUrl", url}});
  }

  // Makes `folder` in the home the download folder the user-dirs file names.
  void use_download_folder(const std::string& folder) {
    // Written in user-dirs format with a literal $HOME, which resolves against the temporary HOME
    // that home_env sets.
    test::write_file(home.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/" + folder + "\"\n");
    fs::create_directories(home.path() / folder);
  }

  // Members initialise in declaration order: home must exist before home_env and config_env read
  // its path, and server before SetUp asks for its URL.
  test::TempDir home, keys, served;
  test::UpdateTestServer server;
  test::ScopedEnv home_env{"HOME", home.path().string()};
  test::ScopedEnv config_env{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  State state;
  RecordingHost host;
  CommandTable table;
};

TEST_F(UpdateCommandsTest, AllThreeRunInTheBackground) {
  for (const char* name : {"check_update", "download_app_update", "install_app_update"}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    // Runs::background means the table hands the job to the scheduler lambda passed in call rather
    // than running it inline.
    EXPECT_EQ(table.find(name)->runs, Runs::background) << name;
  }
}

TEST_F(UpdateCommandsTest, CheckRepairsAStaleVersionAndSendsTheActualOne) {
  // Stores a stale version first so that check_update finds it differs from the app's actual
  // 0.1.1.
  ASSERT_TRUE(call("update_user_version", {{"version", "0.0.9"}}).ok());
  server.route(kCheckPath, 204, "");
  testing::internal::CaptureStdout();
  auto result = call("check_update");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.ok()) << result.error();
  // The warning is printed to stdout and captured around the call. The repair updates both the
  // in-memory manager and user_info.json, and the request then carries the actual version.
  EXPECT_NE(out.find("[警告] 用户信息中的版本(0.0.9) 与应用实际版本(0.1.1) 不一致，使用应用实际版本\n"), std::string::npos)
      << out;
  EXPECT_EQ(state.user_info_manager->lock()->get_user_info().version, "0.1.1");
  auto saved = user_info_from_text(test::read_file(home.path() / "data" / "lomira" / "user_info.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->version, "0.1.1");
  // at(0) throws if nothing reached the server, failing the test instead of reading past the end.
  const std::string path = server.requests().at(0)["path"];
  EXPECT_NE(path.find("&version=0.1.1&"), std::string::npos) << path;
}

TEST_F(UpdateCommandsTest, ARepairThatCannotBeSavedIsReportedAndTheCheckGoesOn) {
  ASSERT_TRUE(call("update_user_version", {{"version", "0.0.9"}}).ok());
  const fs::path file = home.path() / "data" / "lomira" / "user_info.json";
  // Replacing the file with a directory of the same name makes the repaired identity impossible to
  // save.
  fs::remove(file);
  fs::create_directory(file);  // a folder in its place: the save fails
  server.route(kCheckPath, 204, "");
  testing::internal::CaptureStdout();
  auto result = call("check_update");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.ok()) << result.error();
  // The failed save is printed as an error, yet the check itself still succeeds.
  EXPECT_NE(out.find("[错误] 更新用户信息中的版本失败: 无法打开用户信息文件: "), std::string::npos) << out;
}

TEST_F(UpdateCommandsTest, AFailedCheckIsPrefixed) {
  // An HTML body cannot be parsed as a version reply, so the check fails and the command adds its
  // own prefix.
  server.route(kCheckPath, 500, "<html>oops</html>", "text/html");
  auto result = call("check_update");
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("检查更新失败: ")) << result.error();
}

TEST_F(UpdateCommandsTest, CheckThenDownloadSavesTheVerifiedFile) {
  const std::string url = offer_file("lomira-0.2.0.deb", "package bytes");
  auto checked = call("check_update");
  ASSERT_TRUE(checked.ok()) << checked.error();
  // The command answers with the check result's JSON field names; download_url is exactly the
  // served URL.
  EXPECT_EQ((*checked)["download_url"], url);
  EXPECT_EQ((*checked)["release_notes"], "新功能");

  testing::internal::CaptureStdout();
  auto downloaded = call("download_app_update", {{"downloadUrl", url}});
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  // Without a user-dirs file, downloads go to ~/Downloads, which SetUp created.
  const fs::path saved = home.path() / "Downloads" / "lomira-0.2.0.deb";
  EXPECT_EQ(*downloaded, Json(saved.string()));
  EXPECT_EQ(test::read_file(saved), "package bytes");
  // The printed path is quoted the way quoted_path formats it.
  EXPECT_NE(out.find("下载更新到: \"" + saved.string() + "\"\n"), std::string::npos) << out;
}

TEST_F(UpdateCommandsTest, DownloadRefusesWhatNoCheckOffered) {
  const std::string url = offer_file("lomira-0.2.0.deb", "package bytes");
  // No check ran in this process, so no signature is remembered: verification fails and Downloads
  // stays empty.
  auto downloaded = call("download_app_update", {{"downloadUrl", url}});
  ASSERT_FALSE(downloaded.ok());
  EXPECT_TRUE(downloaded.error().starts_with("下载更新失败: the update's signature did not verify: ")) << downloaded.error();
  EXPECT_TRUE(fs::is_empty(home.path() / "Downloads"));
}

TEST_F(UpdateCommandsTest, DownloadFollowsTheUserDirsDownloadFolder) {
  // A Chinese folder name shows the user-dirs entry is used instead of the default Downloads
  // folder.
  use_download_folder("下载");
  auto downloaded = offer_and_download("lomira-0.2.0.rpm", "rpm bytes");
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(*downloaded, Json((home.path() / "下载" / "lomira-0.2.0.rpm").string()));
}

TEST_F(UpdateCommandsTest, APathThatIsNotUtf8IsReturnedWithReplacementCharacters) {
  use_download_folder("dl\xFF");
  auto downloaded = offer_and_download("lomira-0.2.0.deb", "deb bytes");
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  // 0xFF is not valid UTF-8: the JSON answer shows it as U+FFFD, while the file itself is written
  // under the raw byte, as the next line reads it back.
  EXPECT_EQ(*downloaded, Json((home.path() / "dl\uFFFD" / "lomira-0.2.0.deb").string()));
  EXPECT_EQ(test::read_file(home.path() / "dl\xFF" / "lomira-0.2.0.deb"), "deb bytes");
}

TEST_F(UpdateCommandsTest, ArgumentsAreChecked) {
  // Arguments are validated before the command runs; the error names both the argument and the
  // command.
  auto download = call("download_app_update", Json::object());
  ASSERT_FALSE(download.ok());
  EXPECT_EQ(download.error(),
            "invalid args `downloadUrl` for command `download_app_update`: command download_app_update missing "
            "required key downloadUrl");
  // "yes" where a boolean is expected is rejected as a type error for autoRestart.
  auto install = call("install_app_update", {{"updatePath", "/d/x.txt"}, {"autoRestart", "yes"}});
  ASSERT_FALSE(install.ok());
  EXPECT_TRUE(install.error().starts_with("invalid args `autoRestart` for command `install_app_update`: "))
      << install.error();
}

TEST_F(UpdateCommandsTest, InstallWithoutRestartOpensNothingForOtherFiles) {
  // Unlike the .deb in the tests below, this .txt path was never downloaded yet is not refused:
  // the answer is null and no restart is requested.
  auto installed = call("install_app_update", {{"updatePath", "/d/lomira.txt"}, {"autoRestart", false}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(*installed, Json(nullptr));
  EXPECT_EQ(host.restarts, 0);
}

TEST_F(UpdateCommandsTest, InstallFailureIsPrefixedAndDoesNotRestart) {
  auto downloaded = offer_and_download("lomira-0.2.0.deb", "package bytes");
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  auto installed = [&] {
    // PATH points at a folder that does not exist, so no opener program can be found; the override
    // lives only inside this lambda.
    test::ScopedEnv no_programs("PATH", (home.path() / "no-bin").string());
    return call("install_app_update", {{"updatePath", *downloaded}, {"autoRestart", true}});
  }();
  ASSERT_FALSE(installed.ok());
  // The spawn error text follows the prefix unchanged, and the failed install does not restart
  // even though autoRestart was true.
  EXPECT_EQ(installed.error(), "安装更新失败: No such file or directory");
  EXPECT_EQ(host.restarts, 0);
}

TEST_F(UpdateCommandsTest, InstallOpensOnlyWhatADownloadOfThisRunVerified) {
  test::TempDir bin;
  test::write_stand_in_openers(bin.path());
  // Held in an optional so the PATH override can be ended with reset before the final checks.
  std::optional<test::ScopedEnv> stand_ins(std::in_place, "PATH", test::path_with_first(bin.path()));
  const fs::path update = home.path() / "Downloads" / "lomira-0.2.0.deb";
  const std::string refused = "安装更新失败: the file is not an update this app downloaded and verified";
  auto install = [&] { return call("install_app_update", {{"updatePath", update.string()}, {"autoRestart", false}}); };

  test::write_file(update, "put there by someone else");
  EXPECT_EQ(install().error(), refused);

  ASSERT_TRUE(offer_and_download("lomira-0.2.0.deb", "package bytes").ok());
  auto installed = install();
  EXPECT_TRUE(installed.ok()) << installed.error();
  // The opener runs asynchronously, so this waits for its marker; removing the marker lets the
  // last round detect any new call.
  EXPECT_TRUE(test::wait_for_file(bin.path() / "calls"));
  fs::remove(bin.path() / "calls");

  test::write_file(update, "changed after the download");
  EXPECT_EQ(install().error(), refused);
  stand_ins.reset();
  // The pause gives a wrongly started opener time to write calls before asserting that it did not.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(bin.path() / "calls"));
  EXPECT_EQ(host.restarts, 0);
}

// --- through lomira-cli ---------------------------------------------------------------

test::CliRun run_updates_cli(const fs::path& home, const std::vector<std::string>& args,
                             std::map<std::string, std::string> env = {}) {
  // emplace does not overwrite, so a caller's own XDG_CONFIG_HOME wins over this default.
  env.emplace("XDG_CONFIG_HOME", (home / "config").string());
  return test::run_cli_program(LOMIRA_CLI_TEST_UPDATES_PATH, home, args, env);
}

TEST(UpdateServerPortCli, CheckPrintsItsLinesAndSendsTheStoredIdentity) {
  test::TempDir home;
  // The server listens on the fixed port that the update test build of the CLI checks.
  test::UpdateTestServer server(LOMIRA_TEST_UPDATE_PORT);
  server.route(kCheckPath, 200, signed_reply("3.0.0", "https://dl.example/lomira-3.0.0.dmg", "c2ln"));
  auto run = run_updates_cli(home.path(), {"check_update"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The CLI created the identity in the temporary home; reading it back supplies the uuid and
  // install_time for the expected URL.
  auto identity = user_info_from_text(test::read_file(test::data_dir(home.path()) / "user_info.json"));
  ASSERT_TRUE(identity.ok());
  const std::string base = server.url(kCheckPath);
  const std::string sent = base + "?uuid=" + identity->uuid + "&install_time=" + identity->install_time +
                           "&version=0.1.1&platform=linux&arch=x86_64";
  // The progress lines must appear in this order, and the printed URL shows install_time
  // unencoded.
  EXPECT_NE(run.out.find("[检查更新] 应用实际版本: 0.1.1\n[信息] 使用更新URL: " + base + "\n[检查更新] 使用URL: " + base +
                         "\n检查更新URL: " + sent + "\n"),
            std::string::npos)
      << run.out;
  // The last stdout line is the result: 3.0.0 from 0.1.1 is forced.
  EXPECT_EQ(run.last_out_line(),
            R"({"update_available":true,"force_update":true,"latest_version":"3.0.0","current_version":"0.1.1",)"
            R"("download_url":"https://dl.example/lomira-3.0.0.dmg","release_notes":"新功能","download_progress":null,)"
            R"("download_status":null,"signature":"c2ln"})");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The server records only path and query, where the space in install_time arrives as %20.
  std::string on_the_wire = sent.substr(sent.find("/lomira/"));
  on_the_wire.replace(on_the_wire.find(' '), 1, "%20");
  EXPECT_EQ(requests[0]["path"], on_the_wire);
  // Only two headers are sent, matching the in-process check.
  EXPECT_EQ(requests[0]["headers"].size(), 2u) << requests[0]["headers"].dump();
}

TEST(UpdateServerPortCli, AnUnreachableServerIsNoError) {
  test::TempDir home;
  // No server is started, so the fixed port has no listener; the command still exits 0.
  auto run = run_updates_cli(home.path(), {"check_update"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto result = Json::parse(run.last_out_line());
  EXPECT_EQ(result["update_available"], false);
  EXPECT_EQ(result["download_status"], "server_unreachable");
  EXPECT_EQ(result["latest_version"], "0.1.1");
  const std::string notes = result["release_notes"];
  EXPECT_TRUE(notes.starts_with("无法连接到更新服务器: ")) << notes;
  // The unreachable note is also printed as a line of its own.
  EXPECT_NE(run.out.find(notes + "\n"), std::string::npos);
}

TEST(UpdateServerPortCli, ABadReplyFailsTheCommand) {
  test::TempDir home;
  test::UpdateTestServer server(LOMIRA_TEST_UPDATE_PORT);
  // The reply lacks a signature, so it is refused and the process exits with status 1.
  server.route(kCheckPath, 200, R"({"version":"0.2.0","url":"u"})");
  auto run = run_updates_cli(home.path(), {"check_update"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.last_err_line(), "检查更新失败: missing field `signature`");
}

// Each run of the tool is a new process: nothing was offered in it, so even a correctly
// signed file is refused and removed.
TEST(UpdateServerPortCli, DownloadInAFreshProcessIsRefused) {
  test::TempDir home, served;
  fs::create_directories(home.path() / "Downloads");
  test::UpdateTestServer server(LOMIRA_TEST_UPDATE_PORT);
  test::write_file(served.path() / "lomira.deb", "bytes");
  server.route_file("/files/lomira.deb", 200, served.path() / "lomira.deb");
  // The command's arguments are passed as a single JSON text.
  auto run = run_updates_cli(home.path(), {"download_app_update", Json{{"downloadUrl", server.url("/files/lomira.deb")}}.dump()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.last_err_line(),
            "下载更新失败: the update's signature did not verify: no signature was offered for this address");
  EXPECT_TRUE(fs::is_empty(home.path() / "Downloads"));

  EXPECT_TRUE(server.requests().empty());  // the offer is checked before anything is fetched
}

TEST(UpdateCli, InstallOfAFileNoDownloadVerifiedIsRefused) {
  test::TempDir home, bin;
  test::write_stand_in_openers(bin.path());
  const fs::path path = home.path() / "Downloads" / "lomira-0.2.0.deb";
  test::write_file(path, "not downloaded by this run");
  auto run = test::run_cli(home.path(),
                           {"install_app_update", Json{{"updatePath", path.string()}, {"autoRestart", true}}.dump()},
                           {{"PATH", test::path_with_first(bin.path())}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.last_err_line(), "安装更新失败: the file is not an update this app downloaded and verified");
  // A refused install prints no restart request.
  EXPECT_EQ(run.out.find("应用请求重新启动"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(bin.path() / "calls"));
}

}  // namespace
}  // namespace lomira
