// Choosing backends from what the desktop session offers, with stand-in backends.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace onvela {
namespace {

// Availability is a plain function of the Desktop, so a choice can be tested without starting any
// real tray or hotkey code.
struct StandIn {
  std::string_view name;
  bool (*available)(const Desktop&);
};

bool watcher(const Desktop& d) { return d.bus_name_owned("org.kde.StatusNotifierWatcher"); }
bool portal(const Desktop& d) { return d.bus_name_owned("org.freedesktop.portal.Desktop"); }
bool x11(const Desktop& d) { return d.display == DisplayKind::kX11; }

// The order is the preference. With X11 and a watcher both tray rows are available and the first,
// sni, is expected; swapping the rows would make it xembed.
const StandIn kTrays[] = {{"sni", watcher}, {"xembed", x11}};
const StandIn kHotkeys[] = {{"portal", portal}, {"x11 grab", x11}};

Desktop offering(DisplayKind display, std::set<std::string> names) {
  Desktop d{display};
  // The set is captured by value, as the function outlives this call inside the returned Desktop.
  d.bus_name_owned = [names](std::string_view n) { return names.count(std::string(n)) > 0; };
  return d;
}

// The name of the backend chosen, or "none".
std::string_view chosen(std::span<const StandIn> backends, const Desktop& desktop) {
  const StandIn* b = choose_backend(backends, desktop);
  // No available backend comes back as a null pointer, spelled "none" here so the cases compare
  // plain names.
  return b != nullptr ? b->name : "none";
}

TEST(BackendChoice, TheFirstAvailableOrNone) {
  struct Case {
    const char* what;
    Desktop desktop;
    std::string_view tray, hotkey;
  };
  const std::string w = "org.kde.StatusNotifierWatcher", p = "org.freedesktop.portal.Desktop";
  const Case cases[] = {
      {"plain X11", offering(DisplayKind::kX11, {}), "xembed", "x11 grab"},
      {"X11 with a watcher", offering(DisplayKind::kX11, {w}), "sni", "x11 grab"},
      {"KDE on Wayland", offering(DisplayKind::kWayland, {w, p}), "sni", "portal"},
      {"X11 with both", offering(DisplayKind::kX11, {w, p}), "sni", "portal"},
      {"GNOME on Wayland, no extension", offering(DisplayKind::kWayland, {p}), "none", "portal"},
      {"sway without a bar's tray or a portal", offering(DisplayKind::kWayland, {}), "none",
       "none"},
      {"no bus at all", Desktop{DisplayKind::kWayland}, "none", "none"},
  };
  // Tray and hotkey are chosen independently: on Wayland with a portal but no watcher, the tray is
  // none and the hotkey is portal.
  for (const Case& c : cases) {
    EXPECT_EQ(chosen(kTrays, c.desktop), c.tray) << c.what;
    EXPECT_EQ(chosen(kHotkeys, c.desktop), c.hotkey) << c.what;
  }
  EXPECT_EQ(chosen({}, Desktop{}), "none");
}

}  // namespace
}  // namespace onvela
