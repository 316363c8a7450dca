/*
 * Tests the tray's StatusNotifierItem and dbusmenu services over D-Bus, playing two roles: the
 * watcher that items register with, and the desktop host that reads and clicks them. Everything
 * runs on the default GLib main context. pump_until iterates it until a condition holds, and call
 * sends an asynchronous method call and pumps until the reply, since the tray answers only while
 * that context runs. StandInWatcher claims the watcher name and records registrations; menu_of and
 * id_of read the menu layout; Asked counts the show and quit callbacks handed to start_tray. The
 * TrayOnBus tests need the private bus ctest provides and skip without it. The last test instead
 * points the bus address at a socket that does not exist.
 */
#include "platform/tray.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/glib_handles.h"
#include "test_support.h"

namespace lomira::platform {
namespace {

using namespace std::chrono_literals;

// Runs the default main context, where the tray lives and where this test's own bus replies
// and signals arrive, until `done` or the limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  // The deadline uses the steady clock, so changes to the wall clock cannot stretch or cut the
  // wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  // Wakes the loop to look at the clock; below every other source, so that it never keeps
  // the tray's idle work from running.
  const AttachedSource tick(g_timeout_source_new(10));
  g_source_set_priority(tick.get(), G_PRIORITY_LOW);
  // Returning G_SOURCE_CONTINUE keeps the tick firing every 10 ms for the whole wait.
  g_source_set_callback(tick.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick.get(), nullptr);
  // done is checked once before iterating, so a condition that already holds returns without
  // blocking.
  bool met = done();
  while (!met && std::chrono::steady_clock::now() < end) {
    // A blocking iteration returns after at most one tick even when nothing else happens, which is
    // what lets the deadline be checked.
    g_main_context_iteration(nullptr, TRUE);
    met = done();
  }
  return met;
}
// The condition never holds, so the context runs for the whole span.
void pump_for(std::chrono::milliseconds span) { pump_until([] { return false; }, span); }

// A method call answered while the default context runs (the tray answers only then); the
// reply, or the error's text.
struct Reply {
  VariantPtr value;
  std::string error;
};
// The callback writes through a pointer to the local optional. The call's 5000 ms timeout is
// shorter than the 10 s pump, so an unanswered call still ends, as a timeout error, while it is
// being pumped.
Reply call(GDBusConnection* bus, const std::string& name, const char* path, const char* interface, const char* method,
           GVariant* parameters) {
  std::optional<Reply> reply;
  g_dbus_connection_call(
      bus, name.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        VariantPtr value(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        auto& out = *static_cast<std::optional<Reply>*>(data);
        // The message is copied into the Reply before the GError is freed.
        out = Reply{std::move(value), error ? error->message : ""};
        if (error) g_error_free(error);
      },
      &reply);
  EXPECT_TRUE(pump_until([&] { return reply.has_value(); })) << method << " was not answered";
  // "no reply" appears only when the pump gave up before the callback ran.
  return reply ? std::move(*reply) : Reply{nullptr, "no reply"};
}

// Stands in for the desktop's StatusNotifierWatcher on the test's private bus: takes its
// name and keeps the services that register an item.
class StandInWatcher {
 public:
  // Uses a connection of its own, separate from host and from the tray. Without a bus it registers
  // nothing, and owns_name stays false.
  StandInWatcher() : bus_(connect_bus(G_BUS_TYPE_SESSION)) {
    if (!bus_) return;
    // Parsed once per process and shared by every instance.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(
        R"(<node><interface name="org.kde.StatusNotifierWatcher">
             <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
           </interface></node>)",
        nullptr);
    static const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
    // The object is exported before the name is requested, so a tray that sees the name appear
    // already finds the method there.
    registration_ = g_dbus_connection_register_object(bus_.get(), "/StatusNotifierWatcher", node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER.
    VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    guint32 outcome = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &outcome);
    // A failed call leaves outcome at 0, so owner_ is false.
    owner_ = outcome == 1;
  }
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;
  // Only the object is unregistered here. The test that starts a second watcher after this one
  // expects the name to be free again once this instance is gone.
  ~StandInWatcher() {
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }

  bool owns_name() const { return owner_; }
  // The services registered, and whether each came from the connection it names.
  const std::vector<std::string>& items() const { return items_; }
  bool each_from_its_sender() const { return from_sender_; }

 private:
  // The "&s" string borrows from parameters and is copied into items_ at once. from_sender_ turns
  // false at the first service that is not the caller's own unique bus name. The call is answered
  // with an empty reply.
  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& self = *static_cast<StandInWatcher*>(data);
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    self.items_.emplace_back(service);
    self.from_sender_ = self.from_sender_ && std::string(service) == sender;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  Connection bus_;
  guint registration_ = 0;
  bool owner_ = false;
  std::vector<std::string> items_;
  // Starts true, so an empty list counts as every item coming from its sender.
  bool from_sender_ = true;
};

// One entry of the menu as GetLayout gives it.
struct Entry {
  gint32 id = 0;
  std::string type;  // "" for a standard item
  std::string label;
  // A property missing from the layout leaves the default; likewise type and label stay empty.
  bool enabled = true;
};

// Asks for the layout from the root (id 0) at full depth with no property filter. From the reply
// it takes child 1 (the root entry), then that entry's child 2 (its children, each boxed in a
// variant). Only the top level is read: each child's id and its type, label and enabled
// properties.
std::vector<Entry> menu_of(GDBusConnection* bus, const std::string& item) {
  Reply reply = call(bus, item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  EXPECT_TRUE(reply.value) << reply.error;
  std::vector<Entry> entries;
  if (!reply.value) return entries;
  VariantPtr layout(g_variant_get_child_value(reply.value.get(), 1));
  VariantPtr children(g_variant_get_child_value(layout.get(), 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    VariantPtr boxed(g_variant_get_child_value(children.get(), i));
    VariantPtr child(g_variant_get_variant(boxed.get()));
    Entry entry;
    g_variant_get_child(child.get(), 0, "i", &entry.id);
    const VariantPtr properties(g_variant_get_child_value(child.get(), 1));
    const gchar* text = nullptr;
    if (g_variant_lookup(properties.get(), "type", "&s", &text)) entry.type = text;
    if (g_variant_lookup(properties.get(), "label", "&s", &text)) entry.label = text;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties.get(), "enabled", "b", &enabled)) entry.enabled = enabled;
    entries.push_back(entry);
  }
  return entries;
}

// Returns the first entry with that label. A miss records a failure and returns -1, so the test
// goes on.
gint32 id_of(const std::vector<Entry>& menu, const std::string& label) {
  for (const Entry& entry : menu)
    if (entry.label == label) return entry.id;
  ADD_FAILURE() << "no menu entry " << label;
  return -1;
}

// What the tray's actions were asked to do.
struct Asked {
  int show = 0;
  int quit = 0;
  // The lambdas capture this, so an Asked must outlive any tray given its actions: the fixture
  // member outlives the test body's tray, and in TrayWithoutBus asked is declared before the tray.
  TrayActions actions() {
    return {[this] { ++show; }, [this] { ++quit; }};
  }
};

// Runs where ctest starts it: under dbus-run-session, whose private bus stands in for the
// session bus, so the machine's own bus is never touched.
class TrayOnBus : public testing::Test {
 protected:
  // An ASSERT failing in SetUp ends the test before its body runs.
  void SetUp() override {
    if (std::getenv("LOMIRA_TEST_PRIVATE_BUS") == nullptr) {
      GTEST_SKIP() << "needs the private bus ctest gives it (dbus-run-session); run it through ctest";
    }
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "dbus-run-session gave no bus address";
    host = connect_bus(G_BUS_TYPE_SESSION);
    ASSERT_TRUE(host);
  }

  // Separate from the connections of the tray and of the watcher.
  Connection host;  // the desktop's side: reads the item and its menu, clicks
  Asked asked;
};

// After reset, both object paths must stop answering under the same bus name. No clicks are sent,
// so neither action may have run.
TEST_F(TrayOnBus, RegistersItsItemAndServesItsMenuUntilDestroyed) {
  StandInWatcher watcher;
  ASSERT_TRUE(watcher.owns_name());
  auto tray = start_tray("lomira", "lomira", asked.actions());
  ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); })) << "the item never registered";
  ASSERT_EQ(watcher.items().size(), 1u);
  EXPECT_TRUE(watcher.each_from_its_sender());
  const std::string item = watcher.items()[0];

  Reply properties = call(host.get(), item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                          g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_TRUE(properties.value) << properties.error;
  VariantPtr all(g_variant_get_child_value(properties.value.get(), 0));
  const gchar* text = nullptr;
  ASSERT_TRUE(g_variant_lookup(all.get(), "IconName", "&s", &text));
  EXPECT_STREQ(text, "lomira");
  ASSERT_TRUE(g_variant_lookup(all.get(), "Title", "&s", &text));
  EXPECT_STREQ(text, "lomira");
  ASSERT_TRUE(g_variant_lookup(all.get(), "Status", "&s", &text));
  EXPECT_STREQ(text, "Active");
  ASSERT_TRUE(g_variant_lookup(all.get(), "Menu", "&o", &text));
  EXPECT_STREQ(text, "/MenuBar");

  const auto menu = menu_of(host.get(), item);
  // Four top-level entries are expected, checked by type and label in order.
  ASSERT_EQ(menu.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"", "显示窗口"}, {"", "运行中的任务：0"}, {"separator", ""}, {"", "退出"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(menu[i].type, expected[i].first) << i;
    EXPECT_EQ(menu[i].label, expected[i].second) << i;
  }
  EXPECT_TRUE(menu[0].enabled);
  EXPECT_FALSE(menu[1].enabled) << "the count is not a command";
  EXPECT_TRUE(menu[3].enabled);

  tray.reset();
  // Gives the tray's teardown work on the main context time to run before the paths are probed.
  pump_for(100ms);
  EXPECT_FALSE(call(host.get(), item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)))
                   .value)
      << "the menu outlived the tray";
  EXPECT_FALSE(call(host.get(), item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                    g_variant_new("(s)", "org.kde.StatusNotifierItem"))
                   .value)
      << "the item outlived the tray";
  EXPECT_EQ(asked.show + asked.quit, 0);
}

// A count set from another thread must reach the menu through the main context. Each count must
// both be announced by ItemsPropertiesUpdated carrying the new label and be returned by a fresh
// GetLayout.
TEST_F(TrayOnBus, TheCountFollowsSetRunningCountFromAnyThread) {
  StandInWatcher watcher;
  auto tray = start_tray("lomira", "lomira", asked.actions());
  ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }));
  const std::string item = watcher.items()[0];
  // A host redraws the menu on the menu's ItemsPropertiesUpdated signal.
  std::vector<std::string> announced;
  const guint subscription = g_dbus_connection_signal_subscribe(
      host.get(), item.c_str(), "com.canonical.dbusmenu", "ItemsPropertiesUpdated", "/MenuBar", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        gchar* printed = g_variant_print(parameters, FALSE);
        static_cast<std::vector<std::string>*>(data)->emplace_back(printed);
        g_free(printed);
      },
      &announced, nullptr);
  // A round trip to the bus daemon after subscribing ensures the match rule is in place before
  // anything changes.
  call(host.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr);
  // The menu server announces changes of the entries a host has read.
  EXPECT_EQ(menu_of(host.get(), item).at(1).label, "运行中的任务：0");

  for (unsigned count : {3u, 12u, 0u}) {
    // The thread is joined before pumping, so the update comes from a thread that has already
    // ended. The last count, 0, brings the label back to its starting text.
    std::thread([&] { tray->set_running_count(count); }).join();
    const std::string label = "运行中的任务：" + std::to_string(count);
    EXPECT_TRUE(pump_until([&] {
      for (const std::string& signal : announced)
        if (signal.find(label) != std::string::npos) return true;
      return false;
    })) << "no update announced for "
        << label;
    EXPECT_EQ(menu_of(host.get(), item).at(1).label, label);
    // Clearing means each count is matched only against signals sent after it was set.
    announced.clear();
  }
  g_dbus_connection_signal_unsubscribe(host.get(), subscription);
}

// Clicks are sent in order and the counts add up: the show entry gives (1,0), quit gives (1,1),
// and Activate on the item itself at (10,10) counts as a second show, giving (2,1).
TEST_F(TrayOnBus, ItsClicksCallTheirActions) {
  StandInWatcher watcher;
  auto tray = start_tray("lomira", "lomira", asked.actions());
  ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }));
  const std::string item = watcher.items()[0];
  const auto menu = menu_of(host.get(), item);
  struct Click {
    const char* what;
    std::function<Reply()> send;
    int show, quit;
  };
  auto menu_click = [&](const char* label) {
    // Captures label by value and the rest by reference; the lambdas run only inside the loop
    // below, while menu, item and host are alive.
    return [&, label] {
      return call(host.get(), item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", id_of(menu, label), "clicked", g_variant_new_int32(0), 0u));
    };
  };
  const std::vector<Click> clicks{
      {"显示窗口", menu_click("显示窗口"), 1, 0},
      {"退出", menu_click("退出"), 1, 1},
      {"the item itself", [&] {
         return call(host.get(), item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                     g_variant_new("(ii)", 10, 10));
       },
       2, 1},
  };
  for (const Click& click : clicks) {
    const Reply reply = click.send();
    EXPECT_EQ(reply.error, "") << click.what;
    EXPECT_TRUE(pump_until([&] { return asked.show == click.show && asked.quit == click.quit; }))
        << click.what << ": show " << asked.show << ", quit " << asked.quit;
  }
}

// The tray must keep watching for the watcher name. It must register with a watcher that appears
// after it started, and again with a new one after the first is gone. The count set before any
// watcher existed must also show in the menu.
TEST_F(TrayOnBus, RegistersWithEachWatcherThatAppears) {
  auto tray = start_tray("lomira", "lomira", asked.actions());
  pump_for(300ms);  // no watcher yet: nothing to register with, and nothing fails
  tray->set_running_count(1);
  {
    // Scoped, so the first watcher is gone before the second asks for the name with DO_NOT_QUEUE.
    StandInWatcher first;
    ASSERT_TRUE(first.owns_name());
    ASSERT_TRUE(pump_until([&] { return !first.items().empty(); })) << "not registered with a watcher started later";
  }
  StandInWatcher second;  // a restarted host
  ASSERT_TRUE(second.owns_name());
  ASSERT_TRUE(pump_until([&] { return !second.items().empty(); })) << "not registered again";
  EXPECT_EQ(menu_of(host.get(), second.items()[0]).at(1).label, "运行中的任务：1");
}

// Without a session bus the tray shows nothing, and starting, updating and ending it fails
// nothing. The address names no socket, so no bus of the machine is asked.
TEST(TrayWithoutBus, StartsUpdatesAndEndsQuietly) {
  test::TempDir dir;
  // The address names a socket path inside the temporary directory that is never created; the
  // previous address is restored when the test ends.
  const test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
  Asked asked;
  auto tray = start_tray("lomira", "lomira", asked.actions());
  // start_tray still returns a tray when no bus can be reached.
  ASSERT_TRUE(tray);
  tray->set_running_count(2);
  pump_for(200ms);
  tray.reset();
  pump_for(50ms);  // what was queued for the tray finds it gone
  // No menu can be clicked without a bus, so neither action may have run.
  EXPECT_EQ(asked.show + asked.quit, 0);
}

}  // namespace
}  // namespace lomira::platform
