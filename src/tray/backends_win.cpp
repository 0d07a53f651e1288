// Windows: the notification area, which every desktop session has.
#include "tray/win32_tray_win.h"

namespace onvela::tray {

std::span<const TrayBackend> tray_backends() {
  static const TrayBackend kBackends[] = {
      {"win32", win32_tray_available, make_win32_tray},
  };
  return kBackends;
}

}  // namespace onvela::tray
