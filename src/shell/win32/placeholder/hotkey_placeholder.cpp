// PLACEHOLDER until src/hotkey/*_win.cpp lands (cmake/windows.cmake drops it then): no hotkey
// backend, so every hotkey is refused.
#include "hotkey/backends.h"

namespace onvela {

std::span<const HotkeyBackend> hotkey_backends() { return {}; }

}  // namespace onvela
