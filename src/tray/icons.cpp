/*
 * Picks the embedded PNG for a tray image by name; kNeutral and values outside the enum's cases
 * both get the neutral picture.
 */
#include "tray/icons.h"

namespace onvela::tray {

std::span<const unsigned char> tray_image_png(TrayImage image) {
  switch (image) {
    case TrayImage::kNotReady:
      return embedded_icon_png("not-ready");
    case TrayImage::kNotes:
      return embedded_icon_png("notes");
    case TrayImage::kNeutral:
      break;
  }
  return embedded_icon_png("neutral");
}

std::span<const unsigned char> app_icon_png() { return embedded_icon_png("neutral"); }

}  // namespace onvela::tray
