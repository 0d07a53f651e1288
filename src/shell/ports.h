#pragma once
// The ports the portable code calls: the native window, the tray icon and the hotkey, each
// implemented by the platform's shell, tray or hotkey backend.
#include <functional>
#include <string_view>

#include "common/result.h"

namespace onvela {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

// Where a window that cannot be placed by position (a Wayland layer surface) is pinned: two edges
// of its monitor and the distances from them. The default is the top-right corner.
inline constexpr int kCornerMargin = 8;
struct Corner {
  bool right = true;
  bool bottom = false;
  int margin_x = kCornerMargin;  // from the left or right edge
  int margin_y = kCornerMargin;  // from the top or bottom edge
  bool operator==(const Corner&) const = default;
};

// What the window routines need from the native window; the shell implements it.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status focus() = 0;
  virtual Status start_dragging() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<Point> outer_size() = 0;  // width, height
  virtual Status move_to(Point position) = 0;
  // The work area of the monitor that holds `point`; an error when it cannot be known. (Not
  // `near`: windows.h defines that as a macro, and this header reaches Windows files.)
  virtual Result<Rect> work_area(Point point) {
    (void)point;
    return Error{"work area unknown"};
  }
  // Pins the window to a corner of its monitor, for windows that cannot be placed by position;
  // an error for those that can.
  virtual Status pin_to_corner(Corner corner) {
    (void)corner;
    return Error{"placed by position"};
  }
};

struct Accelerator;  // hotkey/accelerator.h

// The operating system's hotkey registration, as set_global_shortcut drives it.
class HotkeyPort {
 public:
  virtual ~HotkeyPort() = default;
  virtual void unregister_all() = 0;  // a failure here changes nothing worth reporting
  // `done` gets the system's answer, now or later (a desktop portal may ask the user first). It
  // fails when the system refuses the combination (e.g. another program holds it); nothing is
  // registered then. `text` is the page's spelling, for the error message (hotkey/accelerator.h's
  // hotkey_refusal).
  virtual void register_hotkey(const Accelerator& accelerator, std::string_view text,
                               std::function<void(Status)> done) = 0;
};

namespace tray {

enum class TrayImage { kNeutral, kNotReady, kNotes };

// The native icon as set_tray_state (tray/tray_state.h) drives it; the tray backend implements it.
class TrayIconPort {
 public:
  virtual ~TrayIconPort() = default;
  virtual Status set_image(TrayImage image) = 0;  // fails when the image cannot be decoded
  virtual Status set_tooltip(std::string_view tooltip) = 0;
  // The meeting's item at the top of the menu (tray_state.h's kJoinId), reading `label`; an empty
  // label takes it away.
  virtual Status set_join_item(std::string_view label) = 0;
};

}  // namespace tray
}  // namespace onvela
