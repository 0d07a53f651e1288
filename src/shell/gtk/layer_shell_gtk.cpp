#include "shell/gtk/layer_shell_gtk.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>

namespace onvela::gtk {

bool layer_shell_available() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display) && gtk_layer_is_supported();
}

void make_layer_surface(GtkWidget* widget, int width, int height) {
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "onvela");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_TOP);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  // Some compositors (sway) size a layer surface from its request, not from the default size.
  gtk_widget_set_size_request(widget, width, height);
  pin_layer_surface(widget, Corner{});
}

void pin_layer_surface(GtkWidget* widget, Corner corner) {
  GtkWindow* window = GTK_WINDOW(widget);
  const GtkLayerShellEdge across =
      corner.right ? GTK_LAYER_SHELL_EDGE_RIGHT : GTK_LAYER_SHELL_EDGE_LEFT;
  const GtkLayerShellEdge away =
      corner.right ? GTK_LAYER_SHELL_EDGE_LEFT : GTK_LAYER_SHELL_EDGE_RIGHT;
  const GtkLayerShellEdge down =
      corner.bottom ? GTK_LAYER_SHELL_EDGE_BOTTOM : GTK_LAYER_SHELL_EDGE_TOP;
  const GtkLayerShellEdge up =
      corner.bottom ? GTK_LAYER_SHELL_EDGE_TOP : GTK_LAYER_SHELL_EDGE_BOTTOM;
  gtk_layer_set_anchor(window, across, TRUE);
  gtk_layer_set_anchor(window, away, FALSE);
  gtk_layer_set_anchor(window, down, TRUE);
  gtk_layer_set_anchor(window, up, FALSE);
  gtk_layer_set_margin(window, across, kCornerMargin);
  gtk_layer_set_margin(window, down, kCornerMargin);
}

}  // namespace onvela::gtk
