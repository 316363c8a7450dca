#pragma once

#include <memory>

#include "common/guarded.h"
#include "identity/user_info.h"
#include "task/task_manager.h"

namespace lomira {

// The application state handed to every command. Lock order: the task store's lock, then
// its list lock; the identity store's lock is never held together with either.
struct State {
  std::shared_ptr<Guarded<TaskManager>> task_manager;
  std::shared_ptr<Guarded<UserInfoManager>> user_info_manager;
};

}  // namespace lomira
