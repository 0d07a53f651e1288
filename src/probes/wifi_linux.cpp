// The Wi-Fi signal on Linux: NetworkManager's active access point for the default route's
// interface, asked on the system bus within a short deadline and starting no service; without it,
// the kernel's link quality from /proc/net/wireless.
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "probes/probes_linux.h"

namespace onvela::probes {
namespace {

constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// iwconfig's scale when a driver states no maximum of its own.
constexpr double kLinkQualityMax = 70.0;

// One connection to the bus and one deadline for every question asked on it.
class Bus {
 public:
  // The deadline is fixed here as an absolute monotonic time, so the handshake and all later
  // questions share one budget. An empty address leaves bus_ null, and every property then reads
  // as absent.
  Bus(const std::string& address, std::chrono::milliseconds deadline)
      : deadline_us_(g_get_monotonic_time() + deadline.count() * 1000) {
    if (address.empty()) return;
    // The handshake runs on a private context of this thread, so the deadline bounds it too.
    GMainContext* context = g_main_context_new();
    // Must precede the asynchronous call: GLib delivers its completion to the context that is the
    // thread's default when the call starts.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    // Lives on this stack frame and is written by the callback, which therefore may run only while
    // the loop below is turning the context.
    struct Pending {
      GDBusConnection* bus = nullptr;
      bool done = false;
    } pending;
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->bus = g_dbus_connection_new_for_address_finish(result, nullptr);
          p->done = true;
        },
        &pending);
    // Attached to the same private context, the timer also wakes the blocking iteration below when
    // the bus never answers.
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout_ms()));
    g_source_set_callback(
        timer,
        +[](gpointer c) -> gboolean {
          g_cancellable_cancel(static_cast<GCancellable*>(c));
          return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach(timer, context);
    // Ends on completion, successful or not, or on the timer's cancellation. In the latter case
    // pending.bus is still null and the object stays unconnected.
    while (!pending.done && !g_cancellable_is_cancelled(cancellable)) {
      g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    bus_ = pending.bus;
    // A handshake still going is left to GLib's thread: this context is never turned again.
    g_main_context_pop_thread_default(context);
    // The reference is dropped only once the callback has run; otherwise the context is kept for
    // the operation that may still report to it.
    if (pending.done) g_main_context_unref(context);
    g_object_unref(cancellable);
  }
  ~Bus() {
    if (bus_ == nullptr) return;
    // This connection was opened for this object alone and is not GLib's shared one, so closing it
    // disturbs no other user of the bus.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // A property's value, or null when the call failed, timed out or gave another type.
  GVariant* property(const char* path, const char* interface, const char* name,
                     const GVariantType* type) {
    // timeout_ms never goes below 1, so 1 stands for a spent budget and no further call is made.
    if (bus_ == nullptr || timeout_ms() <= 1) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kNetworkManager, path, kProperties, "Get", g_variant_new("(ss)", interface, name),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms(), nullptr, nullptr);
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    // The unpacked value carries its own reference, so the reply can be released first. The caller
    // must unref what is returned.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    // Checking the type here lets callers use the typed getters without testing again.
    if (g_variant_is_of_type(value, type)) return value;
    g_variant_unref(value);
    return nullptr;
  }

  // An object path property; empty for none ("/"), a failure or another type.
  std::string object(const char* path, const char* interface, const char* name) {
    GVariant* v = property(path, interface, name, G_VARIANT_TYPE_OBJECT_PATH);
    if (v == nullptr) return {};
    std::string out = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    return out == "/" ? std::string() : out;
  }

 private:
  int timeout_ms() const {
    // The floor keeps negative values from GLib, where -1 would select its default timeout instead
    // of an expired one. With 2500 microseconds left this gives 2.
    return static_cast<int>(std::max<gint64>((deadline_us_ - g_get_monotonic_time()) / 1000, 1));
  }

  gint64 deadline_us_;
  GDBusConnection* bus_ = nullptr;
};

// The primary connection's device on `interface`, as NetworkManager's object path.
std::string device_on(Bus& bus, const std::string& interface) {
  // Goes from the manager to its primary connection, then to that connection's devices, and
  // compares each device's interface name. An empty result means no match or a failed question.
  const std::string active =
      bus.object("/org/freedesktop/NetworkManager", kNetworkManager, "PrimaryConnection");
  if (active.empty()) return {};
  GVariant* devices =
      bus.property(active.c_str(), "org.freedesktop.NetworkManager.Connection.Active", "Devices",
                   G_VARIANT_TYPE_OBJECT_PATH_ARRAY);
  if (devices == nullptr) return {};
  std::string out;
  GVariantIter it;
  g_variant_iter_init(&it, devices);
  // "&o" borrows the path from `devices`, so that value is released only after the match has been
  // copied into `out`. Each device costs one bus call from the shared budget.
  for (const gchar* device = nullptr; out.empty() && g_variant_iter_next(&it, "&o", &device);) {
    GVariant* name = bus.property(device, "org.freedesktop.NetworkManager.Device", "Interface",
                                  G_VARIANT_TYPE_STRING);
    if (name == nullptr) continue;
    if (interface == g_variant_get_string(name, nullptr)) out = device;
    g_variant_unref(name);
  }
  g_variant_unref(devices);
  return out;
}

// The SSID's bytes as UTF-8; bytes that are not are shown as U+FFFD.
std::optional<std::string> ssid_text(GVariant* bytes) {
  gsize length = 0;
  const auto* data =
      static_cast<const gchar*>(g_variant_get_fixed_array(bytes, &length, sizeof(guchar)));
  if (length == 0) return std::nullopt;  // a hidden network's
  return decode_utf8_lossy(std::string_view(data, length));
}

// Strength is required: without it the result is empty and read_wifi_signal turns to the kernel's
// figures. A missing SSID only leaves the name unset.
std::optional<WifiSignal> from_network_manager(const WifiSources& sources,
                                               const std::string& interface) {
  Bus bus(sources.system_bus, sources.bus_deadline);
  const std::string device = device_on(bus, interface);
  if (device.empty()) return std::nullopt;
  const std::string point = bus.object(
      device.c_str(), "org.freedesktop.NetworkManager.Device.Wireless", "ActiveAccessPoint");
  if (point.empty()) return std::nullopt;
  constexpr const char* kAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";
  GVariant* strength = bus.property(point.c_str(), kAccessPoint, "Strength", G_VARIANT_TYPE_BYTE);
  if (strength == nullptr) return std::nullopt;
  WifiSignal out;
  // The property is a byte and could hold up to 255, while the signal is a percentage.
  out.signal = std::min<int>(g_variant_get_byte(strength), 100);
  g_variant_unref(strength);
  if (GVariant* ssid =
          bus.property(point.c_str(), kAccessPoint, "Ssid", G_VARIANT_TYPE_BYTESTRING)) {
    out.ssid = ssid_text(ssid);
    g_variant_unref(ssid);
  }
  return out;
}

// A file that cannot be opened gives an empty string, in which wireless_link_signal finds no
// interface.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A failed lookup gives an empty address, which Bus takes as no bus at all.
std::string system_bus_address() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  std::string out = address != nullptr ? address : "";
  g_free(address);
  return out;
}

}  // namespace

// Finds the interface's row and scales its link quality to a percentage: a link of 54 gives 54 *
// 100 / 70 = 77.14, so 77. Lines without a colon, such as headings, are skipped.
std::optional<int> wireless_link_signal(std::string_view text, std::string_view interface) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(' ');
    // The name between the padding and the colon must match in full, so wlan1 does not pick up the
    // row of wlan10.
    if (line.compare(start, colon - start, interface) != 0 || colon - start != interface.size()) {
      continue;
    }
    std::istringstream fields(line.substr(colon + 1));
    std::string status;
    double link = 0;
    // The status is read only to step over it. The link is read as a double because the kernel may
    // print it with a trailing dot, as in "54.".
    if (!(fields >> status >> link)) return std::nullopt;
    // Clamped because a driver may report above the assumed maximum: 80 would otherwise give 114.
    return std::clamp(static_cast<int>(std::lround(link * 100.0 / kLinkQualityMax)), 0, 100);
  }
  return std::nullopt;
}

std::optional<WifiSignal> read_wifi_signal(const WifiSources& sources) {
  const auto route = default_route_interface(sources.root / "proc/net/route");
  // Two separate cases end here: the route table could not be read, or it names no default route.
  if (!route || !route.value()) return std::nullopt;
  const std::string& interface = *route.value();
  // Checked before the bus is opened, so a wired default route costs no D-Bus traffic.
  if (interface_kind(sources.root / "sys/class/net" / interface) != "wifi") return std::nullopt;
  if (auto signal = from_network_manager(sources, interface)) return signal;
  const auto link = wireless_link_signal(read_text(sources.root / "proc/net/wireless"), interface);
  if (!link) return std::nullopt;
  // The kernel's table carries no network name, so this path reports the strength alone.
  return WifiSignal{std::nullopt, *link};
}

// Only the bus address is filled in here; the root and the deadline keep the defaults of
// WifiSources.
std::optional<WifiSignal> wifi_signal() {
  WifiSources sources;
  sources.system_bus = system_bus_address();
  return read_wifi_signal(sources);
}

}  // namespace onvela::probes
