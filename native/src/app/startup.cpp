/*
 * Brings the process to a working state or ends it. exit_fatal flushes standard output, prints the
 * message to standard error and exits with kFatalExitStatus; value_or_exit unwraps a Result
 * through it. start_or_exit creates the data and logs directories, clears stale temporary files,
 * loads commands.json, and builds State from the task store, the identity store and the run
 * history. It then refreshes the identity, prints it, and exports it with setenv overwriting any
 * inherited LOMIRA_* values.
 */
#include "app/startup.h"

#include <cstdlib>
#include <iostream>

#include "build_settings.h"
#include "common/files.h"
#include "platform/dirs.h"
#include "platform/target.h"

namespace lomira {

void exit_fatal(const std::string& message) {
  // Standard output is flushed first, so its earlier lines appear before the fatal message on a
  // shared terminal.
  std::cout.flush();
  std::cerr << message << std::endl;
  std::exit(kFatalExitStatus);
}

template <class T>
static T value_or_exit(Result<T> result) {
  if (!result) exit_fatal(result.error());
  return std::move(result).value();
}

State start_or_exit(const Clock& clock) {
  const auto base = platform::app_data_base_dir();
  if (!base) exit_fatal("Failed to get data directory");
  const auto data_dir = *base / build::product_name;
  if (auto made = platform::create_directories(data_dir); !made)
    exit_fatal("Failed to create app data directory: " + made.error());
  const auto file_path = data_dir / "commands.json";
  const auto logs_dir = data_dir / "logs";
  if (auto made = platform::create_directories(logs_dir); !made)
    exit_fatal("Failed to create logs directory: " + made.error());
  // Temporary files of runs that were killed while saving or downloading.
  remove_stale_temp_files(data_dir);
  if (const auto downloads = platform::downloads_dir()) remove_stale_temp_files(*downloads);

  // A task file that fails to load ends start-up instead of starting with an empty list.
  LoadedTasks loaded = value_or_exit(load_task_file(file_path));
  State state{
      .task_manager = std::make_shared<Guarded<TaskManager>>(file_path, logs_dir, std::move(loaded), clock),
      .user_info_manager =
          std::make_shared<Guarded<UserInfoManager>>(value_or_exit(UserInfoManager::create(data_dir, clock))),
      .data_dir = data_dir,
  };
  // Runs a process that ended while they went on are marked as interrupted.
  state.run_history = std::make_shared<RunHistory>(logs_dir, clock);
  // The history is loaded for the task ids the store holds right after loading.
  state.run_history->load(state.task_manager->lock()->task_ids());

  {
    auto identity = state.user_info_manager->lock();
    identity->set_version(build::version);
    // A failed version save or system-info update is only reported; start-up goes on.
    if (auto saved = identity->save_user_info(); !saved)
      std::cerr << "Failed to update version: " << saved.error() << std::endl;
    if (auto updated = identity->update_system_info(platform::target_os(), platform::target_arch()); !updated)
      std::cerr << "Failed to update system info: " << updated.error() << std::endl;
  }

  // The record is read again after the refresh, so the printed and exported values include the new
  // version and system info.
  const UserInfo info = state.user_info_manager->lock()->get_user_info();
  std::cout << "[用户信息] UUID: " << info.uuid << ", 安装时间: " << info.install_time << ", 版本: " << info.version
            << ", 平台: " << info.platform << ", 架构: " << info.arch << "\n";
  std::cout << "[用户信息将通过服务器日志发送] 完整用户信息已准备就绪" << std::endl;
  ::setenv("LOMIRA_USER_UUID", info.uuid.c_str(), 1);
  ::setenv("LOMIRA_INSTALL_TIME", info.install_time.c_str(), 1);
  ::setenv("LOMIRA_VERSION", info.version.c_str(), 1);
  ::setenv("LOMIRA_PLATFORM", info.platform.c_str(), 1);
  ::setenv("LOMIRA_ARCH", info.arch.c_str(), 1);
  return state;
}

}  // namespace lomira
