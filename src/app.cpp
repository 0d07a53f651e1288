#include "app.h"

namespace onvela {

Point popover_position(const Rect& tray, int window_width, int window_height) {
  Point p;
  p.x = tray.x + tray.width / 2 - window_width / 2;
  p.y = tray.y - window_height;
  if (p.y < 0) p.y = tray.y + tray.height;
  return p;
}

void TrayAnchor::record(const Rect& tray) {
  std::lock_guard lock(mutex_);
  rect_ = tray;
}

std::optional<Rect> TrayAnchor::latest() const {
  std::lock_guard lock(mutex_);
  return rect_;
}

Status place_at_tray(WindowPort& window, const TrayAnchor& anchor) {
  const std::optional<Rect> tray = anchor.latest();
  if (!tray) return Error{"Tray position not set"};
  const Result<Point> size = window.outer_size();
  if (!size) return Error{size.error()};
  return window.move_to(popover_position(*tray, size.value().x, size.value().y));
}

void show_popover(WindowPort* window, const TrayAnchor& anchor) {
  if (window == nullptr) return;
  // Every step's failure is ignored on purpose: a window shown off-anchor beats no window.
  (void)place_at_tray(*window, anchor);
  (void)window->show();
  (void)window->focus();
}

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
