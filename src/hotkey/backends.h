#pragma once
// The global hotkey mechanisms this platform has, most preferred first (hotkey/backends_*.cpp).
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "desktop/desktop.h"
#include "hotkey/accelerator.h"

namespace onvela {

struct HotkeyBackend {
  std::string_view name;
  bool (*available)(const Desktop&);
  // `on_press` runs on the UI thread for every press (never a release) of the registered hotkey.
  std::unique_ptr<HotkeyPort> (*create)(const Desktop&, std::function<void()> on_press);
};

std::span<const HotkeyBackend> hotkey_backends();

// Where no backend is available: refuses every hotkey, saying why and what to do instead.
std::unique_ptr<HotkeyPort> make_unavailable_hotkey();

}  // namespace onvela
