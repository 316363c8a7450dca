#pragma once

#include <filesystem>
#include <memory>

#include "common/guarded.h"
#include "exec/task_runner.h"
#include "identity/user_info.h"
#include "task/task_manager.h"
#include "updater/offered_update.h"

namespace lomira {

// The application state handed to every command. The task store's lock and the identity
// store's lock are never held together.
struct State {
  std::shared_ptr<Guarded<TaskManager>> task_manager;
  std::shared_ptr<Guarded<UserInfoManager>> user_info_manager;
  // The tasks with a background run under way, and the record of every run.
  std::shared_ptr<RunningTasks> running_tasks = RunningTasks::create();
  std::shared_ptr<RunHistory> run_history = nullptr;

  RunTracking runs() const { return {running_tasks, run_history}; }
  // The update offer the download checks against; its lock is taken alone.
  std::shared_ptr<RememberedOffer> offered_update = std::make_shared<RememberedOffer>();
  // The update files downloads of this run verified: the only ones the install opens.
  std::shared_ptr<VerifiedDownloads> verified_downloads = std::make_shared<VerifiedDownloads>();
  // Where commands.json, user_info.json, logs and input.log live: worked out once, at start-up.
  std::filesystem::path data_dir{};
};

}  // namespace lomira
