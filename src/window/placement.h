#pragma once
// Window placement by the tray, and the window routines the tray, the hotkey and a second launch
// share: show_popover and toggle_popover.
#include <mutex>
#include <optional>

#include "common/result.h"
#include "shell/ports.h"

namespace onvela {

// Where the popover is anchored: the tray icon's rectangle, or the point a desktop reported a click
// at when it draws the icon itself (a point is a rectangle of no size).
inline Rect anchor_at(Point p) { return Rect{p.x, p.y, 0, 0}; }

// Centred on the anchor, directly above it, or directly below it when there is no room above.
// No clamping of the window to the work area: a tray icon's rectangle is always on screen and so
// is its neighbourhood.
Point popover_position(const Rect& anchor, int window_width, int window_height);

// The panel a click came from: the edge of the work area nearest the click point (a point outside
// the area is on that side's panel). Top and bottom win a tie, as panels there are the common case.
enum class PanelSide { kTop, kBottom, kLeft, kRight };
PanelSide panel_side(Point click, const Rect& work_area);

// Where the popover goes for a click at a point (a desktop that draws the icon itself reports only
// where it was clicked): beside the click's panel — centred above a bottom one, below a top one,
// level with the click beside a side one — then moved as little as needed to lie wholly inside the
// work area. It covers the click point only when the work area is too small to avoid it.
Point popover_at_point(Point click, const Rect& work_area, int window_width, int window_height);

// The corner for a click at `anchor`'s centre: the end of the click's panel nearest the click,
// held off that panel. The panel's thickness is not known, so the click is taken as its middle:
// the popover keeps twice the click's distance from that edge, plus the usual margin, and stays
// inside the work area.
Corner layer_corner(const Rect& anchor, const Rect& work_area, Point window_size);

// The latest anchor; the tray reports it and placement reads it, both under the lock.
class TrayAnchor {
 public:
  void record(const Rect& anchor);
  std::optional<Rect> latest() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Rect> rect_;
};

// Moves the window next to the anchor, or pins it to the corner nearest the anchor where windows
// cannot be placed by position; fails before the tray has reported its position.
Status place_at_tray(WindowPort& window, const TrayAnchor& anchor);

// Place, show, focus; each step runs even when an earlier one failed. A null window does nothing.
void show_popover(WindowPort* window, const TrayAnchor& anchor);

// Hide when visible; otherwise (or when visibility cannot be read) run show_popover.
void toggle_popover(WindowPort* window, const TrayAnchor& anchor);

}  // namespace onvela
