#pragma once
// Which capture devices the page's web view offers: the desktop's own cameras and microphones.
// A test build links its own definition in place of capture_devices_gtk.cpp.
#include <webkit2/webkit2.h>

namespace onvela::gtk {

void choose_capture_devices(WebKitSettings* settings);

}  // namespace onvela::gtk
