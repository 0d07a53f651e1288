#pragma once
// The tray images, compiled into the executable from src/tray/icons/*.png.
#include <span>
#include <string_view>

#include "tray/tray_state.h"

namespace onvela::tray {

// The PNG bytes of one image; the Neutral one is also the application's own icon.
std::span<const unsigned char> tray_image_png(TrayImage image);
std::span<const unsigned char> app_icon_png();

// The generated table: "neutral", "not-ready" or "notes"; empty for any other name.
std::span<const unsigned char> embedded_icon_png(std::string_view name);

}  // namespace onvela::tray
