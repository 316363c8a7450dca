/*
 * Tests the stored user identity, user_info.json in the data folder. It covers the parser's error
 * messages, creation on first start and keeping the identity on later starts, and refreshing
 * version and system on each start. It also covers setting aside damaged files, skipping writes
 * when nothing changed, concurrent starts agreeing on one UUID, failed saves, and the answers to
 * update_user_version and get_app_info. Most tests run the CLI against a fresh temporary home and
 * read the file back. Two drive UserInfoManager or the command table in-process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "app/command_table.h"
#include "app/state.h"
#include "common/files.h"
#include "common/strict_json.h"
#include "identity/user_info.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace lomira::test;

// Builds the exact expected file bytes: two-space indent, fields in declared order, no final
// newline. Values are pasted in unescaped, so this only fits strings without quotes or
// backslashes.
std::string file_text(const UserInfo& i) {
  return "{\n  \"uuid\": \"" + i.uuid + "\",\n  \"install_time\": \"" + i.install_time + "\",\n  \"version\": \"" +
         i.version + "\",\n  \"platform\": \"" + i.platform + "\",\n  \"arch\": \"" + i.arch + "\"\n}";
}

// Records a test failure and still returns an empty UserInfo, so the caller can go on.
UserInfo identity_file(const fs::path& home) {
  auto info = user_info_from_text(read_file(data_dir(home) / "user_info.json"));
  EXPECT_TRUE(info) << info.error();
  return info ? *info : UserInfo{};
}

// In the fourth case the missing platform is reported, not the wrong-typed arch that follows it in
// field order. A duplicate uuid is reported ahead of the fields still missing.
TEST(Identity, FileRefusalsNameTheFirstProblemInFieldOrder) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : {
           Case{"[]", "invalid type: sequence, expected struct UserInfo"},
           Case{R"({"install_time":"t","version":"v","platform":"p","arch":"a"})", "missing field `uuid`"},
           Case{R"({"uuid":"u","install_time":"t","version":"v","platform":"p","arch":false})",
                "invalid type: boolean `false`, expected a string"},
           Case{R"({"uuid":"u","install_time":"t","version":"v","arch":3})", "missing field `platform`"},
           Case{R"({"uuid":"u","uuid":"u"})", "duplicate field `uuid`"},
       })
    EXPECT_EQ(user_info_from_text(c.text).error(), c.error) << c.text;
}

TEST(Identity, FirstStartCreatesItAndLaterStartsKeepIt) {
  TempDir home;
  auto run = run_cli(home.path(), {"get_user_info"});
  ASSERT_EQ(run.status, 0) << run.err;
  UserInfo info = identity_file(home.path());
  // The UUID must be a lowercase version-4 form: the third group starts with 4 and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(info.uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << info.uuid;
  EXPECT_TRUE(std::regex_match(info.install_time, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
  EXPECT_EQ(info.version, "0.1.1");
  EXPECT_EQ(info.platform, "linux");
  EXPECT_EQ(info.arch, "x86_64");
  const std::string file = read_file(data_dir(home.path()) / "user_info.json");
  EXPECT_EQ(file, file_text(info));
  // The command's answer is the same identity as compact JSON (indent -1).
  EXPECT_EQ(run.last_out_line(), dump_json(to_json(info), -1).value());

  // A later start with another command leaves the file byte for byte the same.
  ASSERT_EQ(run_cli(home.path(), {"get_tasks"}).status, 0);
  EXPECT_EQ(read_file(data_dir(home.path()) / "user_info.json"), file);
}

TEST(Identity, StartRefreshesVersionAndSystemAndDropsUnknownKeys) {
  TempDir home;
  write_file(data_dir(home.path()) / "user_info.json",
             R"({"arch":"aarch64","extra":1,"platform":"macos","version":"0.0.9",)"
             R"("install_time":"2024-01-02 03:04:05","uuid":"0b5d4f38-1c39-4a2c-9a8e-3f5f4b1c2d3e"})");
  ASSERT_EQ(run_cli(home.path(), {"get_tasks"}).status, 0);
  // Version, platform and arch take the running build's values, uuid and install_time are kept,
  // and the unknown "extra" key is gone.
  EXPECT_EQ(read_file(data_dir(home.path()) / "user_info.json"),
            file_text({"0b5d4f38-1c39-4a2c-9a8e-3f5f4b1c2d3e", "2024-01-02 03:04:05", "0.1.1", "linux", "x86_64"}));
}

TEST(Identity, DamagedFileIsKeptAsideBeforeANewIdentityReplacesIt) {
  const std::string valid_rest = R"("install_time":"2024-01-02 03:04:05","version":"0.1.1","platform":"linux")";
  const std::string valid = R"({"uuid":"0b5d4f38-1c39-4a2c-9a8e-3f5f4b1c2d3e",)" + valid_rest + R"(,"arch":"x86_64"})";
  // The damaged cases are a missing arch, a wrong-typed uuid, trailing text, truncated JSON, empty
  // text, an array, and a NUL followed by garbage. Each one must give a new identity, not a
  // repaired one.
  for (const std::string& damaged :
       {R"({"uuid":"0b5d4f38-1c39-4a2c-9a8e-3f5f4b1c2d3e",)" + valid_rest + "}",
        R"({"uuid":7,)" + valid_rest + R"(,"arch":"x86_64"})", valid + " x", std::string("{\"uuid\": "),
        std::string(""), std::string("[]"), valid + std::string(1, '\0') + "garbage"}) {
    TempDir home;
    write_file(data_dir(home.path()) / "user_info.json", damaged);
    auto run = run_cli(home.path(), {"get_user_info"});
    ASSERT_EQ(run.status, 0) << damaged;
    UserInfo info = identity_file(home.path());
    EXPECT_NE(info.uuid, "0b5d4f38-1c39-4a2c-9a8e-3f5f4b1c2d3e");
    EXPECT_EQ(info.uuid.size(), 36u);
    EXPECT_NE(info.install_time, "2024-01-02 03:04:05");

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(data_dir(home.path())))
      if (entry.path().filename().string().starts_with("user_info.json.broken-")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << damaged;
    // The backup is named after the time it was set aside, as YYYYMMDD-HHMMSS, and keeps the
    // damaged bytes unchanged.
    EXPECT_TRUE(std::regex_match(kept[0].filename().string(), std::regex("user_info\\.json\\.broken-[0-9]{8}-[0-9]{6}")));
    EXPECT_EQ(read_file(kept[0]), damaged);
    EXPECT_EQ(run.err, "[警告] user_info.json 无法解析，原文件已另存为: " + kept[0].string() + "\n");
  }
}

TEST(Identity, StartWritesTheFileOnlyWhenSomethingChanged) {
  TempDir home;
  const fs::path file = data_dir(home.path()) / "user_info.json";
  ASSERT_EQ(run_cli(home.path(), {"get_tasks"}).status, 0);
  auto stamp = [&file] {
    struct stat st;
    ::stat(file.c_str(), &st);
    // Combines inode and nanosecond mtime. A replacement by rename changes the inode and an
    // in-place write changes the mtime, so an equal stamp means nothing was written.
    return std::pair{st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  };
  const auto written = stamp();
  // Leaves a gap so that any rewrite would show as a later mtime.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(run_cli(home.path(), {"get_tasks"}).status, 0);
  // Setting the version it already has must not write either.
  auto same = run_cli(home.path(), {"update_user_version", R"({"version":"0.1.1"})"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(stamp(), written);
}

TEST(Identity, ToolsStartedTogetherKeepOneIdentity) {
  TempDir home;
  const fs::path file = data_dir(home.path()) / "user_info.json";
  auto start_ten = [&home] {
    std::vector<std::future<CliRun>> runs;
    for (int i = 0; i < 10; ++i) runs.push_back(std::async(std::launch::async, [&home] { return run_cli(home.path(), {"get_tasks"}); }));
    std::set<std::string> printed;
    for (auto& r : runs) {
      CliRun run = r.get();
      EXPECT_EQ(run.status, 0) << run.err;
      std::smatch m;
      // Each run prints "UUID: …", and the set keeps the distinct values seen.
      if (std::regex_search(run.out, m, std::regex("UUID: ([0-9a-f-]{36})"))) printed.insert(m[1]);
    }
    return printed;
  };
  // On a fresh installation the first to create the file sets the identity for all.
  const auto first = start_ten();
  // All ten concurrent first starts must print one UUID, which is the one in the file.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(identity_file(home.path()).uuid, *first.begin());
  // Each round stales the version so every run rewrites the file, yet the UUID must not change.
  for (int round = 0; round < 3; ++round) {
    // An older version makes every start write the file.
    UserInfo stale = identity_file(home.path());
    stale.version = "0.0.9";
    write_file(file, file_text(stale));
    EXPECT_EQ(start_ten(), first);
    EXPECT_EQ(identity_file(home.path()).uuid, *first.begin());
  }
}

TEST(Identity, ASaveThatFailsKeepsThePreviousFile) {
  TempDir home;
  auto created = UserInfoManager::create(home.path(), Clock::system());
  ASSERT_TRUE(created) << created.error();
  const std::string before = read_file(created->file_path());
  created->set_version("9.9.9");
  std::string error;
  {
    // Inside this scope, making a file grow fails with "File too large".
    NoFileGrowth full_disk;
    error = created->save_user_info().error();
  }
  EXPECT_EQ(error, "无法写入用户信息文件: File too large");
  EXPECT_EQ(read_file(created->file_path()), before);
  // Only the identity file is left in the folder: a failed save leaves no partly written file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(created->file_path().parent_path()), fs::directory_iterator()), 1);
}

TEST(Identity, UnreadableFileEndsStartUp) {
  TempDir dir_home, bytes_home;
  fs::create_directories(data_dir(dir_home.path()) / "user_info.json");
  write_file(data_dir(bytes_home.path()) / "user_info.json", "{\"uuid\":\"\xff\"}");
  // A folder in the file's place fails on read, and a 0xFF byte fails UTF-8 decoding. Either one
  // ends the run with status 101 and nothing on stdout.
  for (auto& [home, reason] : {std::pair{dir_home.path(), "Is a directory"},
                               std::pair{bytes_home.path(), "stream did not contain valid UTF-8"}}) {
    auto run = run_cli(home, {"get_tasks"});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.last_err_line(), std::string("无法读取用户信息文件: ") + reason);
    EXPECT_EQ(run.out, "");
  }
}

TEST(Identity, UpdateUserVersionIsSavedUntilTheNextStart) {
  TempDir home;
  // An empty version is accepted and saved too. The next start puts back the build's 0.1.1.
  for (const std::string version : {"2.0.0", ""}) {
    auto run = run_cli(home.path(), {"update_user_version", Json{{"version", version}}.dump()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.last_out_line(), "null");
    EXPECT_EQ(identity_file(home.path()).version, version);
  }
  ASSERT_EQ(run_cli(home.path(), {"get_tasks"}).status, 0);
  EXPECT_EQ(identity_file(home.path()).version, "0.1.1");
}

// Makes a file impossible to open for writing while alive: read-only for an ordinary user,
// immutable for root (whom permission bits don't stop).
class Unwritable {
 public:
  explicit Unwritable(const fs::path& path) : path_(path) {
    // Root ignores permission bits, so for root the immutable attribute is added to the file's
    // saved flags instead.
    if (::geteuid() != 0) {
      ::chmod(path.c_str(), 0444);
    } else if (UniqueFd fd(::open(path.c_str(), O_RDONLY)); fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags_) == 0) {
      int immutable = flags_ | FS_IMMUTABLE_FL;
      ::ioctl(fd.get(), FS_IOC_SETFLAGS, &immutable);
    }
    // Probes with a real open for writing. reason_ gets the errno text only if the open fails.
    if (UniqueFd probe(::open(path.c_str(), O_WRONLY)); !probe.valid()) reason_ = sys_error(errno);
  }
  // Puts back the mode or the saved flags so the temporary folder can be removed afterwards.
  ~Unwritable() {
    if (::geteuid() != 0) {
      ::chmod(path_.c_str(), 0644);
    } else if (UniqueFd fd(::open(path_.c_str(), O_RDONLY)); fd.valid()) {
      ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags_);
    }
  }
  // Empty when the file could not be made unwritable here.
  const std::string& reason() const { return reason_; }

 private:
  fs::path path_;
  // The file's attribute flags before the immutable bit was added, restored by the destructor.
  int flags_ = 0;
  std::string reason_;
};

TEST(Identity, StartUpGoesOnWhenTheIdentityCannotBeSaved) {
  TempDir home;
  const fs::path file = data_dir(home.path()) / "user_info.json";
  write_file(file, file_text({"0b5d4f38-1c39-4a2c-9a8e-3f5f4b1c2d3e", "2024-01-02 03:04:05", "0.0.9", "macos", "aarch64"}));
  const std::string before = read_file(file);
  Unwritable guard(file);
  if (guard.reason().empty()) GTEST_SKIP() << "cannot make a file unwritable here";

  auto run = run_cli(home.path(), {"get_user_info"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string error = "无法打开用户信息文件: " + guard.reason();
  // Both start-up refresh steps fail on the same open error, and each is only a warning.
  EXPECT_EQ(run.err, "Failed to update version: " + error + "\nFailed to update system info: " + error + "\n");
  // The printed identity still shows the refreshed version and system, because they are kept in
  // memory while the file stays as it was.
  EXPECT_NE(run.out.find("[用户信息] UUID: 0b5d4f38-1c39-4a2c-9a8e-3f5f4b1c2d3e, 安装时间: 2024-01-02 03:04:05, "
                         "版本: 0.1.1, 平台: linux, 架构: x86_64\n"),
            std::string::npos);
  EXPECT_EQ(parse_json_strict(run.last_out_line())->at("version"), "0.1.1");
  EXPECT_EQ(read_file(file), before);

  auto update = run_cli(home.path(), {"update_user_version", R"({"version":"3.0.0"})"});
  // An explicit update_user_version makes the save failure the command's error, with exit status
  // 1.
  EXPECT_EQ(update.status, 1);
  EXPECT_EQ(update.last_err_line(), error);
}

TEST(Identity, FailedVersionSaveIsTheCommandsErrorAndMemoryKeepsTheVersion) {
  TempDir home;
  const Clock clock = Clock::system();
  auto created = UserInfoManager::create(home.path(), clock);
  ASSERT_TRUE(created) << created.error();
  const fs::path file = created->file_path();
  State state{nullptr, std::make_shared<Guarded<UserInfoManager>>(std::move(created).value())};
  fs::remove(file);
  // A folder cannot be opened for writing even by root, so this check needs no skip.
  fs::create_directory(file);  // unwritable whoever runs the test

  struct NoHost : AppHost {
    void restart() override {}
  } host;
  CommandContext ctx{state, host};
  const CommandTable table = build_command_table();
  auto call = [&](const char* name, Json args) {
    CommandResult answer = fail("unanswered");
    // The job runner runs each job at once, so `answer` is set before call returns.
    table.call(name, args, ctx, [](std::function<void()> job) { job(); }, [&](CommandResult r) { answer = std::move(r); });
    return test::answer_document(answer);
  };
  auto updated = call("update_user_version", {{"version", "9.9.9"}});
  EXPECT_EQ(updated.error(), "无法打开用户信息文件: Is a directory");
  // The failed save does not undo the new version held in memory.
  EXPECT_EQ(call("get_user_info", Json::object())->at("version"), "9.9.9");
}

TEST(Identity, AppInfoKeysComeInAlphabeticalOrder) {
  TempDir home;
  auto run = run_cli(home.path(), {"get_app_info"});
  ASSERT_EQ(run.status, 0) << run.err;
  Json info = parse_json_strict(run.last_out_line()).value();
  // Exactly three keys, iterated as description, name, version.
  ASSERT_EQ(info.size(), 3u);
  auto it = info.begin();
  EXPECT_EQ(it.key(), "description");
  EXPECT_FALSE(it->get<std::string>().empty());
  EXPECT_EQ((++it).key(), "name");
  EXPECT_EQ(*it, "lomira");
  EXPECT_EQ((++it).key(), "version");
  EXPECT_EQ(*it, "0.1.1");
}

}  // namespace
}  // namespace lomira
