#include "shell/gtk/layer_shell_gtk.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>
#include <wayland-client.h>

#include <cstring>

namespace onvela::gtk {
namespace {

// Version 4 of the protocol brought on-demand keyboard focus.
constexpr unsigned kOnDemandKeyboardVersion = 4;

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t version) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<unsigned*>(data) = version;
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{on_global, on_global_remove};

// The layer shell version the compositor offers, 0 for none. Asked of the Wayland registry on a
// queue of our own, so GTK's queue is untouched: gtk-layer-shell itself warns on every start
// where the protocol is missing (GNOME, weston).
unsigned offered_version() {
  static const unsigned version = [] {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return 0u;
    wl_display* wl = gdk_wayland_display_get_wl_display(display);
    wl_event_queue* queue = wl_display_create_queue(wl);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(wl));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    unsigned found = 0;
    wl_registry_add_listener(registry, &kRegistryListener, &found);
    wl_display_roundtrip_queue(wl, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return found;
  }();
  return version;
}

// Where the compositor cannot give the keyboard on demand, the shown popover holds it outright,
// else Escape and Tab do nothing until the user clicks into it; hidden, it holds none.
void take_keyboard(GtkWindow* window, bool shown) {
  if (offered_version() >= kOnDemandKeyboardVersion) {
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  } else {
    gtk_layer_set_keyboard_mode(window, shown ? GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE
                                              : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }
}

}  // namespace

bool layer_shell_available() { return offered_version() > 0 && gtk_layer_is_supported(); }

void make_layer_surface(GtkWidget* widget, int width, int height) {
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "onvela");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_TOP);
  take_keyboard(window, false);
  // Some compositors (sway) size a layer surface from its request, not from the default size.
  gtk_widget_set_size_request(widget, width, height);
  pin_layer_surface(widget, Corner{});
}

void layer_surface_shown(GtkWidget* widget, bool shown) {
  take_keyboard(GTK_WINDOW(widget), shown);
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
  gtk_layer_set_margin(window, across, corner.margin_x);
  gtk_layer_set_margin(window, away, 0);
  gtk_layer_set_margin(window, down, corner.margin_y);
  gtk_layer_set_margin(window, up, 0);
}

}  // namespace onvela::gtk
