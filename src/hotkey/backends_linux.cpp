// Linux: a key grab on the X11 root window through keybinder.
#include "hotkey/backends.h"
#include "hotkey/keybinder_linux.h"

namespace onvela {

std::span<const HotkeyBackend> hotkey_backends() {
  static const HotkeyBackend kBackends[] = {
      {"keybinder", keybinder_available, make_keybinder_hotkey},
  };
  return kBackends;
}

}  // namespace onvela
