// Kept apart: Xlib's headers define a `Status` macro that clashes with the host's Status type.
#include "shell/gtk/x11_time_gtk.h"

#include <gdk/gdkx.h>

namespace onvela::gtk {

guint32 x11_server_time(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

}  // namespace onvela::gtk
