#pragma once
#include <gdk/gdk.h>

namespace onvela::gtk {

// The X server's current time for `window`, or GDK_CURRENT_TIME off X11.
guint32 x11_server_time(GdkWindow* window);

}  // namespace onvela::gtk
