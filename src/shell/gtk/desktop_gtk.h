#pragma once
// What the GTK session offers backends choosing themselves: the display's kind and the bus.
// Kept apart from the shell: the X11 headers define names (Status) that the host uses itself.
#include <gio/gio.h>

#include <string_view>

#include "desktop/desktop.h"

namespace onvela::gtk {

// The kind of GTK's default display.
DisplayKind display_kind();

// Whether `name` has an owner on `bus` now; false when the bus does not answer within a second.
bool bus_name_owned(GDBusConnection* bus, std::string_view name);

}  // namespace onvela::gtk
