// Desktop notifications on macOS: Notification Center through `osascript` (display
// notification), which offers no action: the log window is opened from the app itself.
#include "platform/notifications.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace lomira::platform {
namespace {

class MacNotifications final : public Notifications {
 public:
  explicit MacNotifications(std::string app_name) : app_name_(std::move(app_name)) {}
  void show(const std::string&, const std::string& summary, const std::string& body, const std::string&) override {
    const std::string script = "display notification " + applescript_string(body) + " with title " +
                               applescript_string(summary) + " subtitle " + applescript_string(app_name_);
    (void)spawn_detached({"osascript", "-e", script});
  }

 private:
  std::string app_name_;
};

}  // namespace

std::unique_ptr<Notifications> connect_notifications(std::string app_name, std::function<void(const std::string&)>) {
  return std::make_unique<MacNotifications>(std::move(app_name));
}

}  // namespace lomira::platform
