// The computer's state on Linux: UPower and the power profile daemon on the system bus, the
// notification server on the session bus, GNOME's banner setting, and the kernel's processor
// pressure (or the load average). Every bus question goes out at once on a private main context
// with one deadline for all of them: a bus or service that is missing, hung or slow leaves its
// fields unset. No service is ever started to answer.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "probes/computer.h"
#include "probes/probes_linux.h"

namespace onvela::probes {
namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kBannerSchema = "org.gnome.desktop.notifications";

// The power profile daemon's bus name and object (its interface has the bus name): today's first,
// then the older one, which earlier releases own alone.
struct ProfileService {
  const char* name;
  const char* path;
};
constexpr ProfileService kProfileServices[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};

// Cancelled calls answer on the next turn of the loop; this is how long we wait for them.
constexpr guint kDrainMs = 20;

// What the bus answers are collected in. Every callback runs on the reader's thread, in its turns
// of the private context; `pending` counts the connections and calls still out.
struct Questions {
  GCancellable* cancellable = g_cancellable_new();
  gint64 deadline_us = 0;  // monotonic time
  int pending = 0;
  bool finished = false;  // the answer is made: a connection that comes now is closed at once
  std::vector<GDBusConnection*> connections;
  UPowerReading upower;
  std::optional<PowerProfileReading> profiles[std::size(kProfileServices)];
  std::optional<bool> inhibited;

  ~Questions() { g_object_unref(cancellable); }
  int timeout_ms() const {
    const gint64 left = (deadline_us - g_get_monotonic_time()) / 1000;
    return static_cast<int>(std::max<gint64>(left, 1));
  }
};

void close_connection(GDBusConnection* bus) {
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

template <class T>
std::optional<T> lookup(GVariant* dict, const char* key, const GVariantType* type,
                        T (*get)(GVariant*)) {
  GVariant* v = g_variant_lookup_value(dict, key, type);  // null when absent or of another type
  if (v == nullptr) return std::nullopt;
  T out = get(v);
  g_variant_unref(v);
  return out;
}

bool get_bool(GVariant* v) { return g_variant_get_boolean(v) != FALSE; }
std::uint32_t get_uint32(GVariant* v) { return g_variant_get_uint32(v); }
std::int64_t get_int64(GVariant* v) { return g_variant_get_int64(v); }
double get_double(GVariant* v) { return g_variant_get_double(v); }
std::string get_string(GVariant* v) { return g_variant_get_string(v, nullptr); }

// The a{sv} of a GetAll reply, or null when the call failed.
GVariant* properties_of_reply(GObject* bus, GAsyncResult* result) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply == nullptr) return nullptr;
  GVariant* dict = g_variant_get_child_value(reply, 0);
  g_variant_unref(reply);
  return dict;
}

void ask(Questions* q, GDBusConnection* bus, const char* name, const char* path, GVariant* params,
         const char* method, const char* reply_type, GAsyncReadyCallback done, gpointer data) {
  ++q->pending;
  g_dbus_connection_call(bus, name, path, kProperties, method, params, G_VARIANT_TYPE(reply_type),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, q->timeout_ms(), q->cancellable, done,
                         data);
}

void get_all(Questions* q, GDBusConnection* bus, const char* name, const char* path,
             const char* interface, GAsyncReadyCallback done, gpointer data) {
  ask(q, bus, name, path, g_variant_new("(s)", interface), "GetAll", "(a{sv})", done, data);
}

void on_upower(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* q = static_cast<Questions*>(data);
  --q->pending;
  if (GVariant* p = properties_of_reply(bus, result)) {
    q->upower.on_battery = lookup(p, "OnBattery", G_VARIANT_TYPE_BOOLEAN, get_bool);
    g_variant_unref(p);
  }
}

void on_display_device(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* q = static_cast<Questions*>(data);
  --q->pending;
  if (GVariant* p = properties_of_reply(bus, result)) {
    UPowerReading& r = q->upower;
    r.is_present = lookup(p, "IsPresent", G_VARIANT_TYPE_BOOLEAN, get_bool);
    r.type = lookup(p, "Type", G_VARIANT_TYPE_UINT32, get_uint32);
    r.percentage = lookup(p, "Percentage", G_VARIANT_TYPE_DOUBLE, get_double);
    r.state = lookup(p, "State", G_VARIANT_TYPE_UINT32, get_uint32);
    r.time_to_empty = lookup(p, "TimeToEmpty", G_VARIANT_TYPE_INT64, get_int64);
    g_variant_unref(p);
  }
}

// A profile question carries its service's index, so that each service writes its own slot.
struct ProfileQuestion {
  Questions* q;
  size_t service;
};

void on_profiles(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProfileQuestion> pq(static_cast<ProfileQuestion*>(data));
  --pq->q->pending;
  if (GVariant* p = properties_of_reply(bus, result)) {
    pq->q->profiles[pq->service] =
        PowerProfileReading{lookup(p, "ActiveProfile", G_VARIANT_TYPE_STRING, get_string),
                            lookup(p, "PerformanceDegraded", G_VARIANT_TYPE_STRING, get_string)};
    g_variant_unref(p);
  }
}

void on_inhibited(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* q = static_cast<Questions*>(data);
  --q->pending;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply == nullptr) return;  // no server, or one without the property
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    q->inhibited = g_variant_get_boolean(value) != FALSE;
  }
  g_variant_unref(value);
  g_variant_unref(reply);
}

GDBusConnection* connection_of(Questions* q, GAsyncResult* result) {
  --q->pending;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (bus == nullptr) return nullptr;
  if (q->finished) {
    close_connection(bus);
    return nullptr;
  }
  q->connections.push_back(bus);
  return bus;
}

void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* q = static_cast<Questions*>(data);
  GDBusConnection* bus = connection_of(q, result);
  if (bus == nullptr) return;
  get_all(q, bus, kUPower, "/org/freedesktop/UPower", kUPower, on_upower, q);
  get_all(q, bus, kUPower, kDisplayDevice, "org.freedesktop.UPower.Device", on_display_device, q);
  for (size_t i = 0; i < std::size(kProfileServices); ++i) {
    const ProfileService& s = kProfileServices[i];
    get_all(q, bus, s.name, s.path, s.name, on_profiles, new ProfileQuestion{q, i});
  }
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* q = static_cast<Questions*>(data);
  GDBusConnection* bus = connection_of(q, result);
  if (bus == nullptr) return;
  ask(q, bus, kNotifications, "/org/freedesktop/Notifications",
      g_variant_new("(ss)", kNotifications, "Inhibited"), "Get", "(v)", on_inhibited, q);
}

void connect(Questions* q, const std::string& address, GAsyncReadyCallback done) {
  if (address.empty()) return;
  ++q->pending;
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, q->cancellable, done, q);
}

// Turns `context` until nothing is pending or `ms` have passed.
void turn_until_answered(GMainContext* context, const Questions& q, guint ms) {
  bool time_up = false;
  GSource* timer = g_timeout_source_new(ms);
  g_source_set_callback(
      timer,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &time_up, nullptr);
  g_source_attach(timer, context);
  while (q.pending > 0 && !time_up) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
}

// GNOME's own switch for banners; unset where the schema, the key or its type is not as GNOME
// ships it (an older or a foreign schema must not abort the program).
std::optional<bool> show_banners(const std::filesystem::path& schema_dir) {
  GSettingsSchemaSource* source = nullptr;
  if (schema_dir.empty()) {
    source = g_settings_schema_source_get_default();
    if (source != nullptr) g_settings_schema_source_ref(source);
  } else {
    source =
        g_settings_schema_source_new_from_directory(schema_dir.c_str(), nullptr, FALSE, nullptr);
  }
  if (source == nullptr) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kBannerSchema, TRUE);
  g_settings_schema_source_unref(source);
  if (schema == nullptr) return std::nullopt;
  std::optional<bool> out;
  if (g_settings_schema_get_path(schema) != nullptr &&
      g_settings_schema_has_key(schema, "show-banners")) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, "show-banners");
    if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN)) {
      GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
      out = g_settings_get_boolean(settings, "show-banners") != FALSE;
      g_object_unref(settings);
    }
    g_settings_schema_key_unref(key);
  }
  g_settings_schema_unref(schema);
  return out;
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;  // /proc/pressure/cpu with pressure accounting off
  return text;
}

std::string session_bus_address() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  // The bus systemd and most desktops start; GLib's other fallback would launch a bus of its own.
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return {};
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string out = std::string("unix:path=") + escaped;
  g_free(escaped);
  return out;
}

}  // namespace

ComputerSources session_sources() {
  ComputerSources s;
  gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (system != nullptr) s.system_bus = system;
  g_free(system);
  s.session_bus = session_bus_address();
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  s.current_desktop = desktop != nullptr ? desktop : "";
  s.online_cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return s;
}

ComputerState read_computer_state(const ComputerSources& sources) {
  ComputerState out;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    Questions q;
    q.deadline_us = g_get_monotonic_time() + sources.bus_deadline.count() * 1000;
    connect(&q, sources.system_bus, on_system_bus);
    connect(&q, sources.session_bus, on_session_bus);

    // Read while the buses shake hands on GLib's threads.
    std::optional<bool> show = std::nullopt;
    if (desktop_includes(sources.current_desktop, "GNOME")) show = show_banners(sources.schema_dir);
    if (const auto text = read_text(sources.pressure_file)) {
      out.cpu_pressure = cpu_pressure_from(*text);
    }
    if (!out.cpu_pressure) {
      if (const auto text = read_text(sources.loadavg_file)) {
        out.cpu_use = cpu_use_from_load(*text, sources.online_cores);
      }
    }

    turn_until_answered(context, q, static_cast<guint>(q.timeout_ms()));
    if (q.pending > 0) {
      g_cancellable_cancel(q.cancellable);
      turn_until_answered(context, q, kDrainMs);
    }

    const BatteryFields battery = battery_from_upower(q.upower);
    out.on_battery = battery.on_battery;
    out.battery_percent = battery.percent;
    out.minutes_to_empty = battery.minutes_to_empty;
    for (const auto& profile : q.profiles) {
      if (!profile) continue;
      out.power_saver = power_saver_from_profile(*profile);
      break;
    }
    out.banners = banners_from(show, q.inhibited);

    q.finished = true;
    for (GDBusConnection* bus : q.connections) close_connection(bus);
    // A closed connection tells its context so, and holds it until it has: let it, so that both
    // go. A connection still stuck in its handshake is left to GLib's thread and never read.
    while (g_main_context_iteration(context, FALSE)) {
    }
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return out;
}

ComputerState computer_state() { return read_computer_state(session_sources()); }

}  // namespace onvela::probes
