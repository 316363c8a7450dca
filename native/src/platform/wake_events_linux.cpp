// Wake events on Linux: logind's PrepareForSleep on the system bus and a timerfd that the
// kernel cancels when the wall clock is set, both watched by one GLib main loop on a thread
// of its own.
#include "platform/wake_events.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/files.h"
#include "common/thread_body.h"
#include "platform/glib_handles.h"

namespace lomira::platform {
namespace {

// The timer is never meant to expire: it is there to be cancelled when the clock is set.
bool arm_clock_watch(int fd) {
  itimerspec far{};
  far.it_value.tv_sec = std::numeric_limits<time_t>::max();
  return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

UniqueFd open_clock_watch() {
  UniqueFd fd(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!fd.valid() || !arm_clock_watch(fd.get())) {
    std::fprintf(stderr, "[警告] 无法监视系统时钟的调整: %s\n", std::strerror(errno));
    return {};
  }
  return fd;
}

class LinuxWakeEvents final : public WakeEvents {
 public:
  explicit LinuxWakeEvents(std::function<void(Wake)> woken)
      : woken_(std::move(woken)), context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
    std::promise<void> ready;
    auto watching = ready.get_future();
    try {
      thread_ = std::thread([this, ready = std::move(ready)]() mutable { watch(ready); });
    } catch (const std::system_error& e) {
      // The scheduler's own timer still runs; it is only not woken early.
      std::fprintf(stderr, "[警告] 唤醒监视线程未能启动: %s\n", e.what());
      return;
    }
    watching.wait();
  }

  LinuxWakeEvents(const LinuxWakeEvents&) = delete;
  LinuxWakeEvents& operator=(const LinuxWakeEvents&) = delete;

  // The loop is quit by a source of its own context: unlike g_main_loop_quit from here, it
  // cannot be lost in the moment before the loop starts running.
  ~LinuxWakeEvents() override {
    if (!thread_.joinable()) return;
    SourceRef stop(g_idle_source_new());
    g_source_set_callback(stop.get(), quit_loop, loop_.get(), nullptr);
    g_source_attach(stop.get(), context_.get());
    thread_.join();
  }

 private:
  void watch(std::promise<void>& ready) {
    g_main_context_push_thread_default(context_.get());
    {
      const UniqueFd clock_fd = open_clock_watch();
      AttachedSource clock_source;
      if (clock_fd.valid()) {
        clock_source.reset(g_unix_fd_source_new(clock_fd.get(), G_IO_IN));
        g_source_set_callback(clock_source.get(), G_SOURCE_FUNC(on_clock_fd), this, nullptr);
        g_source_attach(clock_source.get(), context_.get());
      }
      const Connection bus = connect_bus(G_BUS_TYPE_SYSTEM);
      std::optional<SignalSubscription> resumes;
      if (bus) {
        // Delivered to this thread's context, the thread-default one now.
        resumes.emplace(bus.get(), g_dbus_connection_signal_subscribe(
                                       bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, this, nullptr));
        // The bus takes one connection's messages in order: once this is answered, the
        // subscription's match rule is in force, so a resume just after the start is seen.
        VariantPtr(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
      }
      ready.set_value();
      g_main_loop_run(loop_.get());
    }
    // Unsubscribing leaves its clean-up to this context: it runs before the context goes.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }

  void report(Wake why) {
    run_thread_body("wake events", [&] { woken_(why); });
  }

  static gboolean on_clock_fd(gint fd, GIOCondition, gpointer self) {
    std::uint64_t expirations = 0;
    if (::read(fd, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
      arm_clock_watch(fd);
      static_cast<LinuxWakeEvents*>(self)->report(Wake::clock_set);
    }
    return G_SOURCE_CONTINUE;
  }

  static void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going_to_sleep = FALSE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    if (!going_to_sleep) static_cast<LinuxWakeEvents*>(self)->report(Wake::resumed);
  }

  static gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  std::function<void(Wake)> woken_;
  ContextPtr context_;
  LoopPtr loop_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<WakeEvents> watch_wake_events(std::function<void(Wake)> woken) {
  return std::make_unique<LinuxWakeEvents>(std::move(woken));
}

}  // namespace lomira::platform
