#pragma once
// The tray as a StatusNotifierItem on the session bus, with its menu exported as a dbusmenu, for
// desktops whose panel hosts items through an org.kde.StatusNotifierWatcher (KDE, GNOME with the
// AppIndicator extension, most Wayland panels).
#include <vector>

#include "tray/tray.h"

namespace onvela::tray {

bool sni_available(const Desktop& desktop);
Result<std::unique_ptr<TrayIconPort>> make_sni_tray(const Desktop& desktop, TrayActions& actions);

// The item's menu: a coming meeting's join item (hidden while there is none), then the tray menu
// with "Show Onvela" moved up, since some hosts open the menu on a single click and its first
// entry then stands in for the left click.
std::vector<MenuEntry> sni_menu_entries();

}  // namespace onvela::tray
