/*
 * Maps verdict strings to a tooltip and image, and menu ids and pointer events to calls on
 * TrayActions. It keeps no changing state: the platform trays pass in their actions, and
 * set_tray_state pushes the result of look_for through the icon it is given.
 */
#include "tray/tray_state.h"

#include <array>

namespace onvela::tray {
namespace {

// The ids must stay string literals, because the SNI tray passes id.data() on as a C string, and
// each one needs its branch in handle_menu.
constexpr std::array<MenuEntry, 5> kMenu = {{
    {"run", "Run Preflight"},
    {"show", "Show Onvela"},
    {"settings", "Settings\u2026"},
    {"", ""},
    {"quit", "Quit Onvela"},
}};

}  // namespace

TrayLook look_for(std::string_view state) {
  if (state == "ready") return {"Onvela: you're ready", TrayImage::kNeutral};
  if (state == "checking") return {"Onvela: checking\u2026", TrayImage::kNeutral};
  if (state == "not-ready") return {"Onvela: one thing to fix", TrayImage::kNotReady};
  if (state == "ready-with-notes") return {"Onvela: ready, with notes", TrayImage::kNotes};
  return {kStartupTooltip, TrayImage::kNeutral};
}

std::span<const MenuEntry> menu_entries() { return kMenu; }

void handle_menu(std::string_view id, TrayActions& actions) {
  if (id == "run") {
    show_then_check(actions);
  } else if (id == "show") {
    actions.show_popover();
  } else if (id == "settings") {
    actions.show_popover();
    actions.send_event("open-settings");
  } else if (id == kJoinId) {
    actions.join_meeting();
  } else if (id == "quit") {
    actions.quit(0);
  }
}

void handle_icon_event(const IconEvent& event, TrayActions& actions) {
  if (event.kind == IconEventKind::kDoubleClick) return;
  actions.record_anchor(event.anchor);
  // Windows reports press and release both as kClick, so without the kUp test one click would
  // toggle twice.
  if (event.kind == IconEventKind::kClick && event.button == MouseButton::kLeft &&
      event.state == ButtonState::kUp) {
    actions.toggle_popover();
  }
}

Status set_tray_state(TrayIconPort* icon, std::string_view state) {
  const TrayLook look = look_for(state);
  if (icon == nullptr) return Error{std::string(kTrayNotFound)};
  // A failed decode or set keeps the previous image; the tooltip still follows the verdict.
  (void)icon->set_image(look.image);
  (void)icon->set_tooltip(look.tooltip);
  // Only a missing icon counts as an error here.
  return ok_status();
}

}  // namespace onvela::tray
