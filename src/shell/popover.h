#pragma once
// What the tray, the hotkey and a later launch ask of the popover, and the routine they share.
#include <string_view>

namespace onvela {

// The host event that has the page run a check afresh.
inline constexpr std::string_view kRunPreflight = "run-preflight";

class PopoverActions {
 public:
  virtual ~PopoverActions() = default;
  virtual void show_popover() = 0;
  virtual void toggle_popover() = 0;
  virtual void send_event(std::string_view name) = 0;  // failures are the sender's to ignore
};

// Shows the popover, then has the page run a check afresh.
inline void show_then_check(PopoverActions& popover) {
  popover.show_popover();
  popover.send_event(kRunPreflight);
}

}  // namespace onvela
