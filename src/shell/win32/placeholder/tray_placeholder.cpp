// PLACEHOLDER until src/tray/*_win.cpp lands (cmake/windows.cmake drops it then): no tray backend,
// so the window opens at launch.
#include "tray/tray.h"

namespace onvela::tray {

std::span<const TrayBackend> tray_backends() { return {}; }

void install_app_icon() {}

}  // namespace onvela::tray
