#pragma once
// The global hotkey as a key grab on the X11 root window (keybinder).
#include "hotkey/backends.h"

namespace onvela {

// An X11 display: the grab needs the root window of one.
bool keybinder_available(const Desktop& desktop);
std::unique_ptr<HotkeyPort> make_keybinder_hotkey(const Desktop&, std::function<void()> on_press);

}  // namespace onvela
