#pragma once
// The tray as a notification-area icon (Shell_NotifyIconW) owned by a hidden window, with a popup
// menu.
#include "tray/tray.h"

namespace onvela::tray {

// The hidden window's class and the message the icon reports pointer events with; tests post it.
inline constexpr wchar_t kWin32TrayClass[] = L"OnvelaTrayWindow";
inline constexpr unsigned kWin32TrayCallback = 0x8000 + 1;  // WM_APP + 1
inline constexpr unsigned kWin32TrayIconId = 1;
// The join item's command, clear of the table's items (numbered from 1 in menu order).
inline constexpr unsigned kJoinCommand = 100;

bool win32_tray_available(const Desktop& desktop);
Result<std::unique_ptr<TrayIconPort>> make_win32_tray(const Desktop&, TrayActions& actions);

}  // namespace onvela::tray
