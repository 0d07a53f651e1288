#pragma once
// The popover as a wlr-layer-shell surface, on Wayland compositors that offer it (KDE, sway,
// Hyprland): a Wayland toplevel cannot place itself, a layer surface is anchored by its edges.
#include <gtk/gtk.h>

#include "window/placement.h"

namespace onvela::gtk {

// True on a Wayland display whose compositor offers the layer shell.
bool layer_shell_available();

// Turns a window that has not been shown yet into a layer surface above normal windows, `width`
// x `height`, pinned to the top-right corner until a tray event says otherwise.
void make_layer_surface(GtkWidget* window, int width, int height);

// Called before the layer surface is shown and after it is hidden: the shown popover takes the
// keyboard at once (on demand where the compositor can, else exclusively until hidden).
void layer_surface_shown(GtkWidget* window, bool shown);

void pin_layer_surface(GtkWidget* window, Corner corner);

}  // namespace onvela::gtk
