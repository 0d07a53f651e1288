#pragma once
// The tray mechanisms this platform has, most preferred first (tray/backends_*.cpp). An icon is
// built once at start-up and lives until the program exits.
#include <memory>
#include <span>
#include <string_view>

#include "common/result.h"
#include "desktop/desktop.h"
#include "tray/tray_state.h"

namespace onvela::tray {

struct TrayBackend {
  std::string_view name;
  bool (*available)(const Desktop&);
  // Creates the menu and the icon "onvela-tray" with the Neutral image (the application icon when
  // it cannot be decoded) and the start-up tooltip. Menu choices and pointer events go to
  // `actions`, which must outlive the icon. Fails when the platform refuses the menu or the icon.
  Result<std::unique_ptr<TrayIconPort>> (*create)(const Desktop&, TrayActions& actions);
};

std::span<const TrayBackend> tray_backends();

// Makes the green glyph the icon of every window of the program.
void install_app_icon();

}  // namespace onvela::tray
