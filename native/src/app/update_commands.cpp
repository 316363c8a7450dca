// Commands of the update flow: ask the update-check endpoint, download and verify the
// offered file, and hand it to the system. All three run on worker threads.
#include <chrono>
#include <iostream>

#include "app/command_table.h"
#include "app/state.h"
#include "build_settings.h"
#include "common/utf8.h"
#include "exec/logged_runs.h"
#include "platform/dirs.h"
#include "platform/target.h"
#include "updater/update_check.h"
#include "updater/update_download.h"
#include "updater/update_install.h"

namespace lomira {
namespace {

constexpr std::chrono::seconds kRestartDelay{5};

void print_line(const std::string& line) { std::cout << line + "\n" << std::flush; }

CommandResult check_update(const UpdateSettings& settings, const CommandContext& ctx) {
  const std::string actual = build::version;
  print_line("[检查更新] 应用实际版本: " + actual);

  UserInfo identity = ctx.state.user_info_manager->lock()->get_user_info();
  if (identity.version != actual) {
    print_line("[警告] 用户信息中的版本(" + identity.version + ") 与应用实际版本(" + actual + ") 不一致，使用应用实际版本");
    identity.version = actual;
    auto store = ctx.state.user_info_manager->lock();
    store->set_version(actual);
    if (auto saved = store->save_user_info(); !saved) print_line("[错误] 更新用户信息中的版本失败: " + saved.error());
  }

  print_line("[信息] 使用更新URL: " + settings.check_url);
  print_line("[检查更新] 使用URL: " + settings.check_url);
  auto result = check_for_updates(settings.check_url, identity, *ctx.state.offered_update);
  if (!result) return fail("检查更新失败: " + result.error());
  return to_json(*result);
}

// A restart replaces this process, and with it the threads that log the background runs
// under way (whose scripts would then write into pipes nobody reads), so it waits until
// they are logged whole, saying why. The app goes on meanwhile.
void restart_after_runs(AppHost& app) {
  if (const unsigned runs = logged_runs_under_way(); runs > 0)
    print_line("[信息] 等待 " + std::to_string(runs) + " 个后台运行的任务结束并记录完日志后重新启动");
  finish_logged_runs();
  app.restart();
}

}  // namespace

void add_update_commands(CommandTable& table, const UpdateSettings& settings) {
  table.add("check_update", Runs::background, [settings](const Json&, const CommandContext& ctx) {
    return check_update(settings, ctx);
  });

  table.add("download_app_update", Runs::background, {"downloadUrl"},
            [settings](const Json& json, const CommandContext& ctx) -> CommandResult {
              LOMIRA_TRY(auto url, Args(json, "download_app_update").text("downloadUrl"));
              auto path = download_update(url, platform::downloads_dir(), settings.public_key,
                                          *ctx.state.offered_update, *ctx.state.verified_downloads);
              if (!path) return fail("下载更新失败: " + path.error());
              // Path bytes that are not UTF-8 become U+FFFD, so the page always gets a JSON string.
              return Json(decode_utf8_lossy(path->native()));
            });

  table.add("install_app_update", Runs::background, {"updatePath", "autoRestart"}, [](const Json& json, const CommandContext& ctx) -> CommandResult {
    const Args args(json, "install_app_update");
    LOMIRA_TRY(auto path, args.text("updatePath"));
    LOMIRA_TRY(bool auto_restart, args.flag("autoRestart"));
    // Only what a download of this run verified is handed to the system to open.
    if (update_open_command(path, platform::target_os()) && !is_verified_download(path, *ctx.state.verified_downloads))
      return fail("安装更新失败: the file is not an update this app downloaded and verified");
    std::function<void()> restart;
    if (auto_restart) restart = [&ctx] { restart_after_runs(ctx.app); };
    if (auto installed = install_update(path, platform::target_os(), restart, kRestartDelay); !installed)
      return fail("安装更新失败: " + installed.error());
    return Json(nullptr);
  });
}

}  // namespace lomira
