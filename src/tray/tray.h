#pragma once
// The platform tray icon with its menu: built once at start-up, alive until the program exits.
#include <memory>

#include "result.h"
#include "tray/tray_state.h"

namespace onvela::tray {

// Creates the menu and the icon "onvela-tray" with the Neutral image (the application icon when
// it cannot be decoded) and the start-up tooltip. Menu choices and pointer events go to
// `actions`, which must outlive the icon. Fails when the platform refuses the menu or the icon.
Result<std::unique_ptr<TrayIconPort>> build_tray(TrayActions& actions);

// Makes the green glyph the icon of every window of the program.
void install_app_icon();

}  // namespace onvela::tray
