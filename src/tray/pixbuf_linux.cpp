/*
 * Decodes PNG bytes into pixbufs that the caller must unref, optionally shrinking them to a
 * largest side.
 */
#include "tray/pixbuf_linux.h"

#include <algorithm>

namespace onvela::tray {

GdkPixbuf* decode_png(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf, so this reference keeps the image alive past the unref below.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

GdkPixbuf* decode_png_fitting(std::span<const unsigned char> png, int largest) {
  GdkPixbuf* full = decode_png(png);
  if (full == nullptr) return nullptr;
  const int width = gdk_pixbuf_get_width(full);
  const int height = gdk_pixbuf_get_height(full);
  const int longest = std::max(width, height);
  if (longest <= largest) return full;
  // With largest 128, 512x256 becomes 128x64. The minimum of 1 matters for thin images: 1000x3 at
  // 100 would otherwise get height 0.
  const auto fit = [&](int side) { return std::max(1, side * largest / longest); };
  GdkPixbuf* fitted = gdk_pixbuf_scale_simple(full, fit(width), fit(height), GDK_INTERP_HYPER);
  g_object_unref(full);
  return fitted;
}

}  // namespace onvela::tray
