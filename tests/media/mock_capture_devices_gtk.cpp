// Test build only: the web engine's own mock camera and microphone instead of the desktop's. Linked
// into onvela_mock_capture in place of the shell's capture_devices_gtk.cpp.
#include "shell/gtk/capture_devices_gtk.h"

namespace onvela::gtk {

void choose_capture_devices(WebKitSettings* settings) {
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

}  // namespace onvela::gtk
