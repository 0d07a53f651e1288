#pragma once
// The global hotkey through the desktop portal's GlobalShortcuts interface: the only way on
// Wayland, and the desktop's own way wherever its portal offers it.
#include "hotkey/backends.h"

namespace onvela {

// A session bus on which org.freedesktop.portal.Desktop answers with a GlobalShortcuts version of
// 1 or more. Asks the bus synchronously, bounded by a few seconds.
bool portal_available(const Desktop& desktop);

// Where another mechanism can take over when the portal itself fails (the X11 key grab, on X11).
using HotkeyFallback = std::function<std::unique_ptr<HotkeyPort>()>;

// `fallback`, when set, is made and used for good the first time the portal fails to create a
// session or to bind; without it such a failure refuses the hotkey. A desktop's answer (a refusal,
// a cancel, a shortcut missing from what it bound) is the answer either way.
std::unique_ptr<HotkeyPort> make_portal_hotkey(const Desktop& desktop,
                                               std::function<void()> on_press,
                                               HotkeyFallback fallback = {});

}  // namespace onvela
