#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lomira::platform {

// Desktop notifications, one per key at a time: showing another with the same key replaces it.
class Notifications {
 public:
  virtual ~Notifications() = default;
  // Shows `summary` with one line of `body` and one action (none when `action_label` is
  // empty). Never blocks for long and never fails the caller: a desktop without a
  // notification service shows nothing.
  virtual void show(const std::string& key, const std::string& summary, const std::string& body,
                    const std::string& action_label) = 0;
};

// Notifications of the desktop session (on Linux the session bus's
// org.freedesktop.Notifications). `acted(key)` is called, from a thread of the service's own,
// when the user picks the action of the notification shown last for `key`.
std::unique_ptr<Notifications> connect_notifications(std::string app_name,
                                                     std::function<void(const std::string& key)> acted);

}  // namespace lomira::platform
