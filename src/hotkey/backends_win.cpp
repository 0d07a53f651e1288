// Windows: RegisterHotKey, which every desktop session has.
#include "hotkey/backends.h"
#include "hotkey/register_hotkey_win.h"

namespace onvela {

std::span<const HotkeyBackend> hotkey_backends() {
  static const HotkeyBackend kBackends[] = {
      {"registerhotkey", register_hotkey_available, make_register_hotkey},
  };
  return kBackends;
}

}  // namespace onvela
