// Linux: the desktop portal's global shortcuts where the session bus offers them, else a key grab
// on the X11 root window through keybinder.
#include "hotkey/backends.h"
#include "hotkey/keybinder_linux.h"
#include "hotkey/portal_linux.h"

namespace onvela {

std::span<const HotkeyBackend> hotkey_backends() {
  static const HotkeyBackend kBackends[] = {
      {"portal", portal_available, make_portal_hotkey},
      {"keybinder", keybinder_available, make_keybinder_hotkey},
  };
  return kBackends;
}

}  // namespace onvela
