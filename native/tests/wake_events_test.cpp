#include "platform/wake_events.h"

#include <gio/gio.h>
#include <sys/timex.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "test_support.h"

namespace lomira::platform {
namespace {

using namespace std::chrono_literals;

// The calls a watch made, for the test's thread to wait on.
class Woken {
 public:
  std::function<void(Wake)> callback() {
    return [this](Wake why) {
      const std::lock_guard lock(mutex_);
      calls_.push_back(why);
      changed_.notify_all();
    };
  }
  // Waits, generously unless told, for `n` calls for `why` in all.
  bool wait_for(Wake why, std::size_t n, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_locked(why) >= n; });
  }
  std::size_t count(Wake why) {
    const std::lock_guard lock(mutex_);
    return count_locked(why);
  }

 private:
  std::size_t count_locked(Wake why) const {
    std::size_t n = 0;
    for (Wake call : calls_) n += call == why ? 1 : 0;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Wake> calls_;
};

struct BusClose {
  void operator()(GDBusConnection* bus) const noexcept {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
};
using Bus = std::unique_ptr<GDBusConnection, BusClose>;
struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
struct VariantUnref {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

std::string message(const Error& error) { return error ? error->message : "no error given"; }

// Stands in for logind on the test's private bus: owns its name and sends its signal.
class FakeLogind {
 public:
  // Empty when the bus could not be joined or the name not taken; `failure` says why.
  static std::unique_ptr<FakeLogind> start(const char* address, std::string& failure) {
    GError* raw = nullptr;
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    Bus bus(g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &raw));
    Error error(raw);
    if (!bus) {
      failure = "joining the bus: " + message(error);
      return nullptr;
    }
    // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER.
    Variant reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    error.reset(raw);
    guint32 outcome = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &outcome);
    if (outcome != 1) {
      failure = "taking org.freedesktop.login1: " + (reply ? "reply " + std::to_string(outcome) : message(error));
      return nullptr;
    }
    return std::unique_ptr<FakeLogind>(new FakeLogind(std::move(bus)));
  }

  // Sent and flushed to the bus when this returns.
  bool prepare_for_sleep(bool going_to_sleep) {
    return g_dbus_connection_emit_signal(bus_.get(), nullptr, "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep",
                                         g_variant_new("(b)", going_to_sleep ? TRUE : FALSE), nullptr) &&
           g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }

 private:
  explicit FakeLogind(Bus bus) : bus_(std::move(bus)) {}
  Bus bus_;
};

// Runs where ctest starts it: under dbus-run-session, whose private bus stands in for the
// system bus here, so neither of the machine's own buses is touched.
TEST(WakeEventsOnBus, EachResumeFromSuspendWakesOnce) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (std::getenv("LOMIRA_TEST_PRIVATE_BUS") == nullptr) {
    GTEST_SKIP() << "needs the private bus ctest gives it (dbus-run-session); run it through ctest";
  }
  ASSERT_NE(address, nullptr) << "dbus-run-session gave no bus address";
  const test::ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", address);
  std::string failure;
  const auto logind = FakeLogind::start(address, failure);
  ASSERT_TRUE(logind) << failure;

  Woken woken;
  auto watch = watch_wake_events(woken.callback());
  // Clock steps elsewhere on the machine may wake it too; only resumes are counted.
  ASSERT_TRUE(logind->prepare_for_sleep(false));
  ASSERT_TRUE(woken.wait_for(Wake::resumed, 1)) << "no wake for PrepareForSleep(false)";
  ASSERT_TRUE(logind->prepare_for_sleep(true));
  // A second call would be a fault: time only decides whether a fault is seen.
  EXPECT_FALSE(woken.wait_for(Wake::resumed, 2, 1s)) << "going to sleep woke it too, or the resume twice";
  watch.reset();
  EXPECT_EQ(woken.count(Wake::resumed), 1u);
}

// Moves the wall clock by `microseconds` (+1 or -1), as a time daemon's step would.
bool step_clock(int microseconds) {
  timex step{};
  step.modes = ADJ_SETOFFSET;
  step.time.tv_sec = microseconds < 0 ? -1 : 0;
  step.time.tv_usec = microseconds < 0 ? 1'000'000 + microseconds : microseconds;
  return ::clock_adjtime(CLOCK_REALTIME, &step) >= 0;
}

// Without a system bus, the clock is still watched. The clock goes 1 µs forward and back
// again: each step is a setting of the clock the watch must report, and together they leave
// it where it was. Where setting the clock is not permitted, only the start and stop are run.
TEST(WakeEvents, SettingTheClockWakesEachTimeWithoutABus) {
  const test::TempDir dir;
  const test::ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
  Woken woken;
  auto watch = watch_wake_events(woken.callback());
  if (!step_clock(+1)) {
    const int error = errno;
    watch.reset();
    if (error == EPERM) GTEST_SKIP() << "setting the clock is not permitted here";
    FAIL() << "stepping the clock: " << std::strerror(error);
  }
  // One step seen before the next: two quick ones may reach the watch as one.
  const bool first_seen = woken.wait_for(Wake::clock_set, 1);
  const bool stepped_back = step_clock(-1);
  const int error = errno;
  ASSERT_TRUE(first_seen) << "no wake for the clock's step forward";
  ASSERT_TRUE(stepped_back) << "stepping the clock back: " << std::strerror(error);
  ASSERT_TRUE(woken.wait_for(Wake::clock_set, 2)) << "no wake for the clock's step back";
  watch.reset();
  EXPECT_EQ(woken.count(Wake::resumed), 0u);
}

}  // namespace
}  // namespace lomira::platform
