#pragma once

#include "common/result.h"
#include "shell/app_context.h"

namespace lomira::shell::gtk {

// The shell's update installer: registered at start with the updater settings so that the
// shell knows the key updates are signed with. The application's own update flow goes
// through its update commands instead, so nothing calls the installer after registration.
class UpdateInstaller {
 public:
  // Fails when the settings carry no usable minisign public key.
  static Result<UpdateInstaller> create(const UpdaterSettings& settings);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  explicit UpdateInstaller(UpdaterSettings settings) : settings_(std::move(settings)) {}
  UpdaterSettings settings_;
};

}  // namespace lomira::shell::gtk
