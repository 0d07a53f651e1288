#pragma once
// The embedded PNG images as GdkPixbufs, for the GTK-side tray backends.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>

namespace onvela::tray {

// A new reference to the decoded image, or null when `png` is empty or cannot be decoded.
GdkPixbuf* decode_png(std::span<const unsigned char> png);

// The same, scaled down (aspect kept) when a side is longer than `largest` pixels.
GdkPixbuf* decode_png_fitting(std::span<const unsigned char> png, int largest);

}  // namespace onvela::tray
