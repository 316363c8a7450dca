#pragma once

// Owning handles for the GLib and GIO objects the Linux platform files use, and the private
// bus connections they watch.
#include <gio/gio.h>

#include <memory>

namespace lomira::platform {

template <auto release>
struct Release {
  template <class T>
  void operator()(T* p) const noexcept {
    release(p);
  }
};
using ContextPtr = std::unique_ptr<GMainContext, Release<g_main_context_unref>>;
using LoopPtr = std::unique_ptr<GMainLoop, Release<g_main_loop_unref>>;
using VariantPtr = std::unique_ptr<GVariant, Release<g_variant_unref>>;
using CharsPtr = std::unique_ptr<gchar, Release<g_free>>;
using SourceRef = std::unique_ptr<GSource, Release<g_source_unref>>;

// A source attached to a context: taken off it and released together.
struct SourceDetach {
  void operator()(GSource* source) const noexcept {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using AttachedSource = std::unique_ptr<GSource, SourceDetach>;

// A bus connection of its own, closed with its last reference.
struct ConnectionClose {
  void operator()(GDBusConnection* connection) const noexcept {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionClose>;

// A connection of its own rather than GIO's shared one, which ends the process when the bus
// goes away. The address honours DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS.
inline Connection connect_bus(GBusType type) {
  CharsPtr address(g_dbus_address_get_for_bus_sync(type, nullptr, nullptr));
  if (!address) return {};
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return Connection(g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, nullptr));
}

class SignalSubscription {
 public:
  SignalSubscription(GDBusConnection* connection, guint id) : connection_(connection), id_(id) {}
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;
  ~SignalSubscription() { g_dbus_connection_signal_unsubscribe(connection_, id_); }

 private:
  GDBusConnection* connection_;
  guint id_;
};

}  // namespace lomira::platform
