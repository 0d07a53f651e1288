/*
 * Places the popover window next to the tray icon and shows or hides it. TrayAnchor keeps the last
 * reported icon rectangle behind a mutex; place_at_tray reads it, tries to pin the window to the
 * closest corner of the work area, and otherwise moves it to a computed point. toggle_popover
 * decides between hiding and show_popover, which places the window before showing and focusing it.
 */
#include "app.h"

#include <algorithm>

namespace onvela {

// Centres the window on the anchor and puts it above, or below when that would pass the top. A
// 24x24 anchor at (1000, 0) with a 420x660 window gives x = 1000 + 12 - 210 = 802, and y = -660
// becomes 24.
Point popover_position(const Rect& anchor, int window_width, int window_height) {
  Point p;
  p.x = anchor.x + anchor.width / 2 - window_width / 2;
  p.y = anchor.y - window_height;
  if (p.y < 0) p.y = anchor.y + anchor.height;
  return p;
}

// Moves only a zero-size anchor, a bare point, into the area; one with a size is returned as it
// is. The empty-area test also keeps std::clamp's bounds in order. In an area 1040 high from 0, y
// = 1080 becomes 1039.
Rect clamp_anchor(const Rect& anchor, const Rect& area) {
  if (anchor.width != 0 || anchor.height != 0 || area.width <= 0 || area.height <= 0) return anchor;
  Rect out = anchor;
  out.x = std::clamp(anchor.x, area.x, area.x + area.width - 1);
  out.y = std::clamp(anchor.y, area.y, area.y + area.height - 1);
  return out;
}

// Compares doubled distances to avoid rounding a half; an anchor centred exactly on the middle
// counts as the far side on that axis.
Corner nearest_corner(const Rect& anchor, const Rect& area) {
  const int x = anchor.x + anchor.width / 2;
  const int y = anchor.y + anchor.height / 2;
  return Corner{2 * (x - area.x) >= area.width, 2 * (y - area.y) >= area.height};
}

void TrayAnchor::record(const Rect& anchor) {
  std::lock_guard lock(mutex_);
  rect_ = anchor;
}

// Returns a copy made under the lock, empty until the first record, so the caller can work on it
// while another thread records.
std::optional<Rect> TrayAnchor::latest() const {
  std::lock_guard lock(mutex_);
  return rect_;
}

// Needs a recorded anchor and a window size before it tries anything. Without a work area, the
// move uses the anchor unclamped.
Status place_at_tray(WindowPort& window, const TrayAnchor& anchor) {
  std::optional<Rect> at = anchor.latest();
  if (!at) return Error{"Tray position not set"};
  const Result<Point> size = window.outer_size();
  if (!size) return Error{size.error()};
  if (const Result<Rect> area = window.work_area({at->x, at->y})) {
    *at = clamp_anchor(*at, area.value());
    // A failed pin is not reported; control falls through to move_to with the clamped anchor.
    if (window.pin_to_corner(nearest_corner(*at, area.value()))) return ok_status();
  }
  return window.move_to(popover_position(*at, size.value().x, size.value().y));
}

void show_popover(WindowPort* window, const TrayAnchor& anchor) {
  if (window == nullptr) return;
  // Every step's failure is ignored on purpose: a window shown off-anchor beats no window.
  (void)place_at_tray(*window, anchor);
  (void)window->show();
  (void)window->focus();
}

// When visibility cannot be read, the window is treated as hidden and shown.
void toggle_popover(WindowPort* window, const TrayAnchor& anchor) {
  if (window == nullptr) return;
  const Result<bool> visible = window->is_visible();
  if (visible && visible.value()) {
    (void)window->hide();
    return;
  }
  show_popover(window, anchor);
}

}  // namespace onvela
