#pragma once
// The popover as a wlr-layer-shell surface, on Wayland compositors that offer it (KDE, sway,
// Hyprland): a Wayland toplevel cannot place itself, a layer surface is anchored by its edges.
#include <gtk/gtk.h>

#include "app.h"

namespace onvela::gtk {

// True on a Wayland display whose compositor offers the layer shell.
bool layer_shell_available();

// Turns a window that has not been shown yet into a layer surface above normal windows, `width`
// x `height`, taking the keyboard when clicked or shown, pinned to the top-right corner until a
// tray event says otherwise.
void make_layer_surface(GtkWidget* window, int width, int height);

void pin_layer_surface(GtkWidget* window, Corner corner);

}  // namespace onvela::gtk
