// Linux: the desktop portal's global shortcuts where the session bus offers them, else a key grab
// on the X11 root window through keybinder (also when the portal turns out unable to bind).
#include "hotkey/backends.h"
#include "hotkey/keybinder_linux.h"
#include "hotkey/portal_linux.h"

namespace onvela {
namespace {

// The portal, with the X11 key grab behind it where there is an X11 display: a portal that
// advertises GlobalShortcuts may still have no backend able to bind (a KDE backend outside Plasma).
std::unique_ptr<HotkeyPort> make_portal_or_grab(const Desktop& desktop,
                                                std::function<void()> on_press) {
  HotkeyFallback grab;
  if (keybinder_available(desktop)) {
    grab = [desktop, on_press] { return make_keybinder_hotkey(desktop, on_press); };
  }
  return make_portal_hotkey(desktop, std::move(on_press), std::move(grab));
}

}  // namespace

std::span<const HotkeyBackend> hotkey_backends() {
  static const HotkeyBackend kBackends[] = {
      {"portal", portal_available, make_portal_or_grab},
      {"keybinder", keybinder_available, make_keybinder_hotkey},
  };
  return kBackends;
}

}  // namespace onvela
