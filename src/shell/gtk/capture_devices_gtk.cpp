#include "shell/gtk/capture_devices_gtk.h"

namespace onvela::gtk {

// The engine's default: whatever GStreamer finds on the desktop (PipeWire, PulseAudio, V4L2).
void choose_capture_devices(WebKitSettings*) {}

}  // namespace onvela::gtk
