#include "window/placement.h"

#include <algorithm>

namespace onvela {

Point popover_position(const Rect& anchor, int window_width, int window_height) {
  Point p;
  p.x = anchor.x + anchor.width / 2 - window_width / 2;
  p.y = anchor.y - window_height;
  if (p.y < 0) p.y = anchor.y + anchor.height;
  return p;
}

namespace {

Point centre_of(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// `value` moved into [low, high]; `low` wins when the range is empty (a window larger than the
// area keeps its top-left corner on screen).
int clamp_low(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// Distance of the click from the area's edge on `side` (negative when past it).
int distance_to(PanelSide side, Point click, const Rect& area) {
  switch (side) {
    case PanelSide::kTop:
      return click.y - area.y;
    case PanelSide::kBottom:
      return area.y + area.height - 1 - click.y;
    case PanelSide::kLeft:
      return click.x - area.x;
    case PanelSide::kRight:
      return area.x + area.width - 1 - click.x;
  }
  return 0;
}

}  // namespace

PanelSide panel_side(Point click, const Rect& area) {
  const auto d = [&](PanelSide side) { return distance_to(side, click, area); };
  const int vertical = std::min(d(PanelSide::kTop), d(PanelSide::kBottom));
  const int horizontal = std::min(d(PanelSide::kLeft), d(PanelSide::kRight));
  if (vertical <= horizontal) {
    return d(PanelSide::kTop) < d(PanelSide::kBottom) ? PanelSide::kTop : PanelSide::kBottom;
  }
  return d(PanelSide::kLeft) < d(PanelSide::kRight) ? PanelSide::kLeft : PanelSide::kRight;
}

namespace {

bool covers(const Rect& r, Point p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool is_horizontal(PanelSide side) { return side == PanelSide::kTop || side == PanelSide::kBottom; }

// The nearer of the two sides across `side`: left or right for a top or bottom panel.
PanelSide across(PanelSide side, Point click, const Rect& area) {
  if (is_horizontal(side)) {
    return 2 * (click.x - area.x) < area.width ? PanelSide::kLeft : PanelSide::kRight;
  }
  return 2 * (click.y - area.y) < area.height ? PanelSide::kTop : PanelSide::kBottom;
}

// The window next to the click on the far side from `side`'s edge, moved into the area.
Point next_to(PanelSide side, Point click, const Rect& area, Point size) {
  Point p{click.x - size.x / 2, click.y - size.y / 2};
  switch (side) {
    case PanelSide::kBottom:
      p.y = std::min(click.y, area.y + area.height) - size.y;
      break;
    case PanelSide::kTop:
      p.y = std::max(click.y + 1, area.y);
      break;
    case PanelSide::kRight:
      p.x = std::min(click.x, area.x + area.width) - size.x;
      break;
    case PanelSide::kLeft:
      p.x = std::max(click.x + 1, area.x);
      break;
  }
  p.x = clamp_low(p.x, area.x, area.x + area.width - size.x);
  p.y = clamp_low(p.y, area.y, area.y + area.height - size.y);
  return p;
}

PanelSide opposite(PanelSide side) {
  switch (side) {
    case PanelSide::kTop:
      return PanelSide::kBottom;
    case PanelSide::kBottom:
      return PanelSide::kTop;
    case PanelSide::kLeft:
      return PanelSide::kRight;
    case PanelSide::kRight:
      return PanelSide::kLeft;
  }
  return side;
}

// The layer surface's corner held off the panel on `side`: twice the click's distance from that
// edge plus the usual margin (the click is taken as the panel's middle), never out of the area.
Corner corner_beside(PanelSide side, Point click, const Rect& area, Point size) {
  Corner corner;
  corner.right = 2 * (click.x - area.x) >= area.width;
  corner.bottom = 2 * (click.y - area.y) >= area.height;
  const int off = 2 * std::max(distance_to(side, click, area), 0) + kCornerMargin;
  if (is_horizontal(side)) {
    corner.bottom = side == PanelSide::kBottom;
    corner.margin_y = clamp_low(off, 0, area.height - size.y);
  } else {
    corner.right = side == PanelSide::kRight;
    corner.margin_x = clamp_low(off, 0, area.width - size.x);
  }
  return corner;
}

Rect pinned_rect(const Corner& c, const Rect& area, Point size) {
  return Rect{c.right ? area.x + area.width - c.margin_x - size.x : area.x + c.margin_x,
              c.bottom ? area.y + area.height - c.margin_y - size.y : area.y + c.margin_y, size.x,
              size.y};
}

}  // namespace

Point popover_at_point(Point click, const Rect& area, int w, int h) {
  const Point size{w, h};
  const PanelSide side = panel_side(click, area);
  // Beside the panel first (above a bottom one: the far side from its edge), then the other way
  // along that axis, then across it; the first that leaves the click uncovered.
  const PanelSide order[] = {side, opposite(side), across(side, click, area),
                             opposite(across(side, click, area))};
  for (const PanelSide s : order) {
    const Point p = next_to(s, click, area, size);
    if (!covers(Rect{p.x, p.y, w, h}, click)) return p;
  }
  return next_to(side, click, area, size);
}

Corner layer_corner(const Rect& anchor, const Rect& area, Point size) {
  const Point click = centre_of(anchor);
  const PanelSide side = panel_side(click, area);
  for (const PanelSide s : {side, across(side, click, area)}) {
    const Corner corner = corner_beside(s, click, area, size);
    if (!covers(pinned_rect(corner, area, size), click)) return corner;
  }
  return corner_beside(side, click, area, size);
}

void TrayAnchor::record(const Rect& anchor) {
  std::lock_guard lock(mutex_);
  rect_ = anchor;
}

std::optional<Rect> TrayAnchor::latest() const {
  std::lock_guard lock(mutex_);
  return rect_;
}

Status place_at_tray(WindowPort& window, const TrayAnchor& anchor) {
  const std::optional<Rect> at = anchor.latest();
  if (!at) return Error{"Tray position not set"};
  const Result<Point> size = window.outer_size();
  if (!size) return Error{size.error()};
  const Point centre = centre_of(*at);
  if (const Result<Rect> area = window.work_area(centre)) {
    if (window.pin_to_corner(layer_corner(*at, area.value(), size.value()))) return ok_status();
    // A tray icon's rectangle is used as the tray reported it; a bare click point is not a
    // reliable neighbourhood, so the whole window is kept on the work area.
    if (at->width == 0 && at->height == 0) {
      return window.move_to(popover_at_point(centre, area.value(), size.value().x, size.value().y));
    }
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
