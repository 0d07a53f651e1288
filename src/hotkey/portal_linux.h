#pragma once
// The global hotkey through the desktop portal's GlobalShortcuts interface: the only way on
// Wayland, and the desktop's own way wherever its portal offers it.
#include "hotkey/backends.h"

namespace onvela {

// A session bus on which org.freedesktop.portal.Desktop answers with a GlobalShortcuts version of
// 1 or more. Asks the bus synchronously, bounded by a few seconds.
bool portal_available(const Desktop& desktop);
std::unique_ptr<HotkeyPort> make_portal_hotkey(const Desktop& desktop,
                                               std::function<void()> on_press);

}  // namespace onvela
