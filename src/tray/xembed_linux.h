#pragma once
// The tray as an XEmbed icon (GtkStatusIcon) with a GtkMenu, for X11 notification areas.
#include "tray/tray.h"

namespace onvela::tray {

bool xembed_available(const Desktop& desktop);
Result<std::unique_ptr<TrayIconPort>> make_xembed_tray(const Desktop&, TrayActions& actions);

}  // namespace onvela::tray
