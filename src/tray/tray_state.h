#pragma once
// The tray's portable half: which image and tooltip each verdict gets, the menu, and what the
// menu items and pointer events on the icon do. The platform tray only draws and reports.
#include <span>
#include <string_view>

#include "common/result.h"
#include "shell/popover.h"
#include "shell/ports.h"
#include "window/placement.h"

namespace onvela::tray {

inline constexpr std::string_view kTrayId = "onvela-tray";
inline constexpr std::string_view kStartupTooltip = "Onvela: pre-call readiness";
inline constexpr std::string_view kTrayNotFound = "tray not found";

struct TrayLook {
  std::string_view tooltip;
  TrayImage image;
};

// Exact, case-sensitive match of the page's verdict; anything unknown looks like start-up.
TrayLook look_for(std::string_view state);

struct MenuEntry {
  std::string_view id;  // empty for the separator
  std::string_view label;
};

// The item a coming meeting puts above all others while it lasts (TrayIconPort::set_join_item).
inline constexpr std::string_view kJoinId = "join";

// Top to bottom: run, show, settings, a separator, quit.
std::span<const MenuEntry> menu_entries();

// What the tray asks of the rest of the host: the popover's routines, and these.
class TrayActions : public PopoverActions {
 public:
  virtual void record_anchor(const Rect& anchor) = 0;  // a click point is a rectangle of no size
  virtual void quit(int status) = 0;
  virtual void join_meeting() = 0;  // opens the link of the meeting the join item stands for
};

// Runs the chosen item's action; an unknown id does nothing.
void handle_menu(std::string_view id, TrayActions& actions);

enum class IconEventKind { kClick, kDoubleClick, kEnter, kMove, kLeave };
enum class MouseButton { kNone, kLeft, kMiddle, kRight };
enum class ButtonState { kNone, kDown, kUp };

struct IconEvent {
  IconEventKind kind = IconEventKind::kMove;
  MouseButton button = MouseButton::kNone;
  ButtonState state = ButtonState::kNone;
  Rect anchor;  // the icon's screen rectangle, or the click point, when the event happened
};

// Records the anchor (except on a double click); a released left button toggles the popover.
void handle_icon_event(const IconEvent& event, TrayActions& actions);

// The full update, every time: image (kept when it cannot be decoded), then tooltip.
// A missing icon answers "tray not found" and changes nothing.
Status set_tray_state(TrayIconPort* icon, std::string_view state);

}  // namespace onvela::tray
