// The tray item on Linux: an org.kde.StatusNotifierItem on the session bus whose menu
// libdbusmenu-glib serves as com.canonical.dbusmenu. That library exports on GIO's shared
// session connection and queues its work on the default main context, so the item does the
// same: everything here runs on the default context, and set_running_count posts to it.
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/thread_body.h"
#include "platform/glib_handles.h"
#include "platform/tray.h"

namespace lomira::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
  // Parsed once and kept for the life of the process, as GDBus keeps interface infos.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

std::string running_label(unsigned count) { return "运行中的任务：" + std::to_string(count); }

using MenuItemPtr = std::unique_ptr<DbusmenuMenuitem, Release<g_object_unref>>;
using ServerPtr = std::unique_ptr<DbusmenuServer, Release<g_object_unref>>;
using ConnectionRef = std::unique_ptr<GDBusConnection, Release<g_object_unref>>;
using CancellablePtr = std::unique_ptr<GCancellable, Release<g_object_unref>>;

MenuItemPtr menu_item(const char* label) {
  MenuItemPtr item(dbusmenu_menuitem_new());
  dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, label);
  return item;
}

// The item and its menu. Lives on the default context's thread; what GLib calls back later
// holds a weak reference, so a call that comes after the tray is gone finds nothing.
class Item : public std::enable_shared_from_this<Item> {
 public:
  Item(std::string icon_name, std::string title, TrayActions actions)
      : icon_name_(std::move(icon_name)), title_(std::move(title)), actions_(std::move(actions)),
        root_(dbusmenu_menuitem_new()), show_(menu_item("显示窗口")), running_(menu_item(running_label(0).c_str())),
        separator_(dbusmenu_menuitem_new()), quit_(menu_item("退出")), lookup_(g_cancellable_new()) {
    dbusmenu_menuitem_property_set_bool(running_.get(), DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
    dbusmenu_menuitem_property_set(separator_.get(), DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    for (DbusmenuMenuitem* child : {show_.get(), running_.get(), separator_.get(), quit_.get()})
      dbusmenu_menuitem_child_append(root_.get(), child);
    g_signal_connect(show_.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_show_clicked), this);
    g_signal_connect(quit_.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_quit_clicked), this);
  }
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  ~Item() {
    g_cancellable_cancel(lookup_.get());
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
    // A click already queued by the menu server still reaches the item, but no longer us.
    g_signal_handlers_disconnect_by_data(show_.get(), this);
    g_signal_handlers_disconnect_by_data(quit_.get(), this);
    // The server may outlive us while its lookup of the bus is under way.
    if (menu_server_) g_signal_handlers_disconnect_by_data(menu_server_.get(), this);
  }

  void connect() {
    g_bus_get(G_BUS_TYPE_SESSION, lookup_.get(), on_bus, weak_ref());
  }

  void show_count(unsigned count) {
    running_count_ = count;
    dbusmenu_menuitem_property_set(running_.get(), DBUSMENU_MENUITEM_PROP_LABEL, running_label(count).c_str());
    if (registration_ != 0) {
      g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr, nullptr);
    }
  }

  gpointer weak_ref() { return new std::weak_ptr<Item>(weak_from_this()); }
  static void free_weak_ref(gpointer ref) { delete static_cast<std::weak_ptr<Item>*>(ref); }
  static std::shared_ptr<Item> from(gpointer ref) { return static_cast<std::weak_ptr<Item>*>(ref)->lock(); }

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer ref) {
    ConnectionRef bus(g_bus_get_finish(result, nullptr));
    const auto self = from(ref);
    free_weak_ref(ref);
    if (!bus || !self) return;  // no session bus: no tray, and nothing else changes
    self->serve(std::move(bus));
  }

  void serve(ConnectionRef bus) {
    // The shared connection would end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    bus_ = std::move(bus);
    static const GDBusInterfaceVTable vtable{on_method, on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, item_interface(), &vtable, weak_ref(),
                                                      free_weak_ref, nullptr);
    if (registration_ == 0) return;
    // The menu server finds the same shared connection, so the menu is at the item's name.
    menu_server_.reset(dbusmenu_server_new(kMenuPath));
    g_signal_connect(menu_server_.get(), DBUSMENU_SERVER_SIGNAL_LAYOUT_UPDATED, G_CALLBACK(on_layout_updated), this);
    dbusmenu_server_set_root(menu_server_.get(), root_.get());
  }

  // The server exports the menu once its own lookup of the bus completes, and tells so only by
  // its layout-updated signal (which layout changes send as well). The item is announced when
  // the menu is there, so that a host that reads the menu at once finds it.
  static void on_layout_updated(DbusmenuServer*, guint, gint, gpointer self) {
    auto& item = *static_cast<Item*>(self);
    if (item.watch_ != 0 || !item.menu_exported()) return;
    item.watch_ = g_bus_watch_name_on_connection(item.bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 on_watcher_appeared, nullptr, item.weak_ref(), free_weak_ref);
  }

  // Whether the menu's interface is taken at its path on the connection: a registration of
  // our own there fails exactly then (and is withdrawn at once when it does not).
  bool menu_exported() const {
    static GDBusNodeInfo* const probe = g_dbus_node_info_new_for_xml(
        R"xml(<node><interface name="com.canonical.dbusmenu"/></node>)xml", nullptr);
    const guint taken = g_dbus_connection_register_object(bus_.get(), kMenuPath, probe->interfaces[0], nullptr,
                                                          nullptr, nullptr, nullptr);
    if (taken == 0) return true;
    g_dbus_connection_unregister_object(bus_.get(), taken);
    return false;
  }

  // Each watcher that appears (a host started, or restarted) is told of the item.
  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer ref) {
    if (!from(ref)) return;
    g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer ref) {
    // A click on the item shows the window; the menu is the host's to show.
    if (std::string_view(method) == "Activate") {
      if (const auto self = from(ref)) self->act(self->actions_.show_window);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer ref) {
    const auto self = from(ref);
    if (!self) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the item is gone");
      return nullptr;
    }
    const std::string_view property(name);
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id" || property == "Title") return g_variant_new_string(self->title_.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconName") return g_variant_new_string(self->icon_name_.c_str());
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    if (property == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", self->icon_name_.c_str(), g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->title_.c_str(), running_label(self->running_count_).c_str());
    }
    if (property.ends_with("Pixmap")) return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    return g_variant_new_string("");  // the overlay and attention icon names: none
  }

  static void on_show_clicked(DbusmenuMenuitem*, guint, gpointer self) {
    static_cast<Item*>(self)->act(static_cast<Item*>(self)->actions_.show_window);
  }
  static void on_quit_clicked(DbusmenuMenuitem*, guint, gpointer self) {
    static_cast<Item*>(self)->act(static_cast<Item*>(self)->actions_.quit);
  }
  void act(const std::function<void()>& action) {
    if (action) run_thread_body("tray", action);
  }

  std::string icon_name_;
  std::string title_;
  TrayActions actions_;
  unsigned running_count_ = 0;
  MenuItemPtr root_;
  MenuItemPtr show_;
  MenuItemPtr running_;
  MenuItemPtr separator_;
  MenuItemPtr quit_;
  CancellablePtr lookup_;
  ConnectionRef bus_;
  ServerPtr menu_server_;
  guint registration_ = 0;
  guint watch_ = 0;
};

class LinuxTray final : public Tray {
 public:
  LinuxTray(std::string icon_name, std::string title, TrayActions actions)
      : item_(std::make_shared<Item>(std::move(icon_name), std::move(title), std::move(actions))) {
    item_->connect();
  }

  // Always queued, never run on the caller's thread: GLib would run it at once on a thread
  // that could take the default context, while the main thread may be using the item.
  void set_running_count(unsigned count) override {
    struct Update {
      gpointer item;
      unsigned count;
    };
    SourceRef idle(g_idle_source_new());
    g_source_set_priority(idle.get(), G_PRIORITY_DEFAULT);  // an event, not background work
    g_source_set_callback(
        idle.get(),
        [](gpointer data) -> gboolean {
          const auto& update = *static_cast<Update*>(data);
          if (const auto item = Item::from(update.item)) item->show_count(update.count);
          return G_SOURCE_REMOVE;
        },
        new Update{item_->weak_ref(), count},
        [](gpointer data) {
          auto* update = static_cast<Update*>(data);
          Item::free_weak_ref(update->item);
          delete update;
        });
    g_source_attach(idle.get(), nullptr);
  }

 private:
  std::shared_ptr<Item> item_;
};

}  // namespace

std::unique_ptr<Tray> start_tray(const std::string& icon_name, const std::string& title, TrayActions actions) {
  return std::make_unique<LinuxTray>(icon_name, title, std::move(actions));
}

}  // namespace lomira::platform
