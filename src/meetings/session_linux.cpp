// The session on Linux: logind's LockedHint of our session and PrepareForSleep on the system bus,
// and the desktop's screen saver (GNOME's and the freedesktop one) on the session bus.
#include <gio/gio.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "meetings/session.h"

namespace onvela::meetings {
namespace {

constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kSessionInterface[] = "org.freedesktop.login1.Session";

// Folds two sources into locked(): logind's hint in login_locked_, the screen savers' signals in
// saver_active_. The constructor only starts requests; the answers arrive in static callbacks with
// the watch as `data`, and the subscriptions made there keep the flags current.
class DbusSessionWatch final : public SessionWatch {
 public:
  explicit DbusSessionWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    g_bus_get(G_BUS_TYPE_SYSTEM, cancel_, on_system_bus, this);
    g_bus_get(G_BUS_TYPE_SESSION, cancel_, on_session_bus, this);
  }
  ~DbusSessionWatch() override {
    // Comes first, so that a request still pending finishes with null and its callback returns
    // before touching the watch.
    g_cancellable_cancel(cancel_);
    // Each entry holds a reference of its own, so a bus listed twice is released twice, after its
    // subscriptions are gone.
    for (auto& [bus, id] : subscriptions_) g_dbus_connection_signal_unsubscribe(bus, id);
    for (auto& [bus, id] : subscriptions_) g_object_unref(bus);
    g_object_unref(cancel_);
  }
  // The callbacks hold the raw address of the watch, so a copy would not be the one they update.
  DbusSessionWatch(const DbusSessionWatch&) = delete;
  DbusSessionWatch& operator=(const DbusSessionWatch&) = delete;

  bool locked() const override { return login_locked_ || saver_active_; }

 private:
  // Reports only the step from locked to unlocked of both flags together. With both set, the
  // saver's end alone leaves locked() true and runs nothing; the hint clearing later runs changed_
  // once.
  void set(bool& flag, bool value) {
    const bool was = locked();
    flag = value;
    if (was && !locked() && changed_) changed_();
  }

  void subscribe(GDBusConnection* bus, const char* sender, const char* interface,
                 const char* member, const char* path, GDBusSignalCallback callback) {
    const guint id =
        g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
    // Callers drop or merely borrow their reference, so the entry takes one that lasts until the
    // destructor.
    subscriptions_.push_back({G_DBUS_CONNECTION(g_object_ref(bus)), id});
  }

  static void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) return;  // cancelled (data is gone) or no system bus
    auto* self = static_cast<DbusSessionWatch*>(data);
    self->subscribe(bus, kLogin, "org.freedesktop.login1.Manager", "PrepareForSleep", kLoginPath,
                    on_sleep);
    // If no session is found for this pid, login_locked_ stays false and only the screen savers
    // count.
    g_dbus_connection_call(bus, kLogin, kLoginPath, "org.freedesktop.login1.Manager",
                           "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancel_,
                           on_session_path, self);
    g_object_unref(bus);
  }

  static void on_session_path(GObject* source, GAsyncResult* result, gpointer data) {
    auto* bus = G_DBUS_CONNECTION(source);
    GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr);
    if (reply == nullptr) return;  // cancelled, or this process is in no login session
    auto* self = static_cast<DbusSessionWatch*>(data);
    const char* path = nullptr;
    // With & the path points into `reply`, which is therefore released only at the end.
    g_variant_get(reply, "(&o)", &path);
    // Subscribed before the Get, so a change between the two is not missed.
    self->subscribe(bus, kLogin, "org.freedesktop.DBus.Properties", "PropertiesChanged", path,
                    on_session_properties);
    g_dbus_connection_call(bus, kLogin, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kSessionInterface, "LockedHint"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancel_,
                           on_locked_hint, self);
    g_variant_unref(reply);
  }

  static void on_locked_hint(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    // A failure keeps the flag as it is, and `data` is left alone: after a cancel the watch may be
    // gone.
    if (reply == nullptr) return;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      auto* self = static_cast<DbusSessionWatch*>(data);
      self->set(self->login_locked_, g_variant_get_boolean(value) != FALSE);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
  }

  static void on_session_properties(GDBusConnection*, const char*, const char*, const char*,
                                    const char*, GVariant* args, gpointer data) {
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    // Child 1 is the dictionary of changed properties. Other properties of the session arrive here
    // too; without a boolean LockedHint the flag keeps its value.
    GVariant* changed = g_variant_get_child_value(args, 1);
    gboolean hint = FALSE;
    if (g_variant_lookup(changed, "LockedHint", "b", &hint)) {
      auto* self = static_cast<DbusSessionWatch*>(data);
      self->set(self->login_locked_, hint != FALSE);
    }
    g_variant_unref(changed);
  }

  // The one boolean a signal carries, if it carries just that.
  static std::optional<bool> flag_of(GVariant* args) {
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(b)"))) return std::nullopt;
    gboolean flag = FALSE;
    g_variant_get(args, "(b)", &flag);
    return flag != FALSE;
  }

  static void on_sleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant* args, gpointer data) {
    // PrepareForSleep carries true before the suspend and false after it. Arguments of another
    // type give nullopt, which does not equal false, so they run nothing. Unlike in set(),
    // changed_ runs here even while the screen is locked.
    auto* self = static_cast<DbusSessionWatch*>(data);
    // Awake again: the clock jumped.
    if (flag_of(args) == false && self->changed_) self->changed_();
  }

  static void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) return;
    auto* self = static_cast<DbusSessionWatch*>(data);
    // Both interfaces write the same flag. The null sender and path let the signal match whichever
    // service and object send it.
    for (const char* saver : {"org.gnome.ScreenSaver", "org.freedesktop.ScreenSaver"}) {
      self->subscribe(bus, nullptr, saver, "ActiveChanged", nullptr, on_saver);
    }
    g_object_unref(bus);
  }

  static void on_saver(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant* args, gpointer data) {
    auto* self = static_cast<DbusSessionWatch*>(data);
    if (const std::optional<bool> active = flag_of(args)) self->set(self->saver_active_, *active);
  }

  std::function<void()> changed_;
  GCancellable* cancel_ = g_cancellable_new();
  std::vector<std::pair<GDBusConnection*, guint>> subscriptions_;
  bool login_locked_ = false;
  bool saver_active_ = false;
};

}  // namespace

// Returns before either bus has answered, so locked() is false at first.
std::unique_ptr<SessionWatch> watch_session(std::function<void()> changed) {
  return std::make_unique<DbusSessionWatch>(std::move(changed));
}

}  // namespace onvela::meetings
