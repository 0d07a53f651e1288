/*
 * Answers two questions about the running session: which windowing system GTK's default display
 * uses, and whether a D-Bus name has an owner. Neither answer is cached. A missing display, a null
 * bus or a failed call gives kNone or false, not an error.
 */
#include "shell/gtk/desktop_gtk.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <string>

namespace onvela::gtk {

DisplayKind display_kind() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return DisplayKind::kNone;
  if (GDK_IS_X11_DISPLAY(display)) return DisplayKind::kX11;
  if (GDK_IS_WAYLAND_DISPLAY(display)) return DisplayKind::kWayland;
  return DisplayKind::kNone;
}

bool bus_name_owned(GDBusConnection* bus, std::string_view name) {
  if (bus == nullptr) return false;
  // The view need not end in a null byte, which "s" requires.
  const std::string owned(name);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", owned.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
      nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean has_owner = FALSE;
  g_variant_get(reply, "(b)", &has_owner);
  g_variant_unref(reply);
  return has_owner;
}

}  // namespace onvela::gtk
