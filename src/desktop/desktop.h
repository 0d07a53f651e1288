#pragma once
// What the desktop session offers, as the shell finds it once the toolkit is up. Tray and hotkey
// backends each say from this whether they can work here; the first that can is used.
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace onvela {

enum class DisplayKind { kNone, kX11, kWayland, kWin32 };

struct Desktop {
  DisplayKind display = DisplayKind::kNone;
  void* bus = nullptr;     // the session bus connection (GDBusConnection*), when there is one
  void* window = nullptr;  // the main window's native handle (GtkWidget*, HWND)
  // Whether a well-known name has an owner on the session bus (false without a bus).
  std::function<bool(std::string_view)> bus_name_owned = [](std::string_view) { return false; };
};

std::string_view display_name(DisplayKind kind);

// The first backend of `backends` (most preferred first) that says it is available here; null
// when none does.
template <class Backend>
const Backend* choose_backend(std::span<const Backend> backends, const Desktop& desktop) {
  for (const Backend& b : backends) {
    if (b.available(desktop)) return &b;
  }
  return nullptr;
}

}  // namespace onvela
