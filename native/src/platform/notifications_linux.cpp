// Desktop notifications on Linux: org.freedesktop.Notifications on the session bus, over a
// connection of our own whose action signals a GLib loop on a thread of its own delivers.
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/thread_body.h"
#include "platform/glib_handles.h"
#include "platform/notifications.h"

namespace lomira::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Sent as the action's id with every action and compared in on_action. No other action id reaches
// acted_.
constexpr const char* kAction = "view";
// Bounds each blocking bus call, so show waits at most this long when the service hangs.
constexpr gint kCallTimeoutMs = 2000;

class LinuxNotifications final : public Notifications {
 public:
  LinuxNotifications(std::string app_name, std::function<void(const std::string&)> acted)
      : app_name_(std::move(app_name)), acted_(std::move(acted)), context_(g_main_context_new()),
        loop_(g_main_loop_new(context_.get(), FALSE)) {
    std::promise<void> ready;
    auto listening = ready.get_future();
    thread_ = std::thread([this, ready = std::move(ready)]() mutable { listen(ready); });
    // Waiting here means bus_ is set, or left empty when the bus is unreachable, before any show
    // can read it.
    listening.wait();
  }
  LinuxNotifications(const LinuxNotifications&) = delete;
  LinuxNotifications& operator=(const LinuxNotifications&) = delete;

  ~LinuxNotifications() override {
    // The idle source makes the loop thread itself quit the loop. join then waits until listen has
    // drained the context and returned.
    SourceRef stop(g_idle_source_new());
    g_source_set_callback(stop.get(), quit_loop, loop_.get(), nullptr);
    g_source_attach(stop.get(), context_.get());
    thread_.join();
  }

  void show(const std::string& key, const std::string& summary, const std::string& body,
            const std::string& action_label) override {
    if (!bus_) return;
    guint32 replaces = 0;
    {
      std::lock_guard lock(mutex_);
      // A replaces id of 0 asks for a new notification. The id shown last for the key asks the
      // service to replace that one.
      if (auto it = shown_.find(key); it != shown_.end()) replaces = it->second;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (!action_label.empty()) {
      g_variant_builder_add(&actions, "s", kAction);
      g_variant_builder_add(&actions, "s", action_label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The app name is also passed as the icon name. An expire timeout of -1 leaves the duration to
    // the service.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), replaces, app_name_.c_str(),
                                         summary.c_str(), body.c_str(), &actions, &hints, -1);
    VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), kService, kPath, kService, "Notify", parameters,
                                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                 nullptr, nullptr));
    if (!reply) return;  // no notification service: nothing is shown
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    std::lock_guard lock(mutex_);
    // keys_ maps the id back so that on_action can find the key.
    shown_[key] = id;
    keys_[id] = key;
  }

 private:
  void listen(std::promise<void>& ready) {
    // Made the thread default so that the connection and the signal subscription made next
    // dispatch on this context, and so on this thread.
    g_main_context_push_thread_default(context_.get());
    {
      bus_ = connect_bus(G_BUS_TYPE_SESSION);
      std::optional<SignalSubscription> actions;
      if (bus_) {
        actions.emplace(bus_.get(),
                        g_dbus_connection_signal_subscribe(bus_.get(), kService, kService, "ActionInvoked", kPath,
                                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_action, this,
                                                           nullptr));
        // Once answered, the subscription's match rule is in force.
        VariantPtr(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
      }
      // Set whether or not the bus connected, so the constructor never waits forever.
      ready.set_value();
      g_main_loop_run(loop_.get());
    }
    // The block above has already ended, which unsubscribes. Pending dispatches are run out here
    // so that none is left on the context.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }

  static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    auto& self = *static_cast<LinuxNotifications*>(data);
    // A signal with unexpected arguments is dropped before g_variant_get could misread it.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (std::string_view(action) != kAction) return;
    std::string key;
    {
      std::lock_guard lock(self.mutex_);
      auto it = self.keys_.find(id);
      if (it == self.keys_.end()) return;  // another program's notification
      key = it->second;
    }
    // acted_ runs after the lock is released, so it may call show without waiting on mutex_.
    run_thread_body("notifications", [&] { self.acted_(key); });
  }

  static gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  std::string app_name_;
  std::function<void(const std::string&)> acted_;
  ContextPtr context_;
  LoopPtr loop_;
  Connection bus_;  // set by the thread before it reports ready, kept until the object goes
  std::mutex mutex_;
  std::map<std::string, guint32> shown_;  // key → the notification shown last for it
  // The reverse of shown_: notification id to key, read by on_action.
  std::map<guint32, std::string> keys_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Notifications> connect_notifications(std::string app_name,
                                                     std::function<void(const std::string& key)> acted) {
  return std::make_unique<LinuxNotifications>(std::move(app_name), std::move(acted));
}

}  // namespace lomira::platform
