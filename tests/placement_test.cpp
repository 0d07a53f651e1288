/*
 * Tests the arithmetic that puts the popover next to its tray icon and the sequence of steps that
 * shows or hides it. Tables check the pure functions, which turn an anchor and sizes into a
 * position or a corner with margins. The show and toggle tests run on a fake window and compare
 * the steps it logged, with an anchor recorded first where placing matters. Expected moves there
 * rest on the fake's fixed size of 420 by 660. Small geometry helpers rebuild the area a pinned
 * window covers, so that general rules can be checked for many clicks.
 */
#include "window/placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace onvela {
namespace {

// The window is centred on the icon and sits above it if its top then stays at 0 or more,
// otherwise below. In the first case x is 1800 + 12 - 210 = 1602 and y is 1050 - 660 = 390. An
// icon at y 659 would give -1, so the window goes under it at 659 + 20 = 679.
TEST(PopoverPosition, AnchorsToTrayIcon) {
  struct Case {
    const char* what;
    Rect tray;
    int w, h;
    Point expected;
  };
  const Case cases[] = {
      {"above a bottom tray", {1800, 1050, 24, 30}, 420, 660, {1602, 390}},
      {"below a top tray", {1800, 0, 24, 30}, 420, 660, {1602, 30}},
      {"exactly fits above", {100, 660, 20, 20}, 420, 660, {-100, 0}},
      {"one pixel short above", {100, 659, 20, 20}, 420, 660, {-100, 679}},
      {"odd widths use integer division", {501, 900, 25, 22}, 421, 661, {303, 239}},
      {"1x1 rectangle of a freshly embedded icon", {10, 10, 1, 1}, 380, 520, {-180, 11}},
  };
  for (const Case& c : cases) {
    const Point p = popover_position(c.tray, c.w, c.h);
    EXPECT_EQ(p.x, c.expected.x) << c.what;
    EXPECT_EQ(p.y, c.expected.y) << c.what;
  }
}

// Records each window step in order; any step can be made to fail.
class FakeWindow : public WindowPort {
 public:
  std::vector<std::string> log;
  bool visible = false;
  bool fail_all = false;
  bool visibility_unknown = false;

  // The name is logged before the failure is returned, so the log also holds steps that were
  // refused.
  Status step(const std::string& name) {
    log.push_back(name);
    if (fail_all) return Error{name + " refused"};
    return ok_status();
  }
  Status show() override {
    visible = true;
    return step("show");
  }
  Status hide() override {
    visible = false;
    return step("hide");
  }
  Status focus() override { return step("focus"); }
  Status start_dragging() override { return step("drag"); }
  Result<bool> is_visible() override {
    if (visibility_unknown) return Error{"unknown"};
    return visible;
  }
  Result<Point> outer_size() override { return Point{420, 660}; }
  Status move_to(Point p) override {
    return step("move " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  std::optional<Rect> area;  // the monitor's work area, when the window can tell
  Result<Rect> work_area(Point) override {
    if (!area) return Error{"unknown"};
    return *area;
  }
};

using Log = std::vector<std::string>;

// Without a recorded rectangle placing fails, but show_popover goes on. The log has no move, so
// the window was left where it was.
TEST(ShowPopover, BeforeAnyTrayEventShowsInPlace) {
  FakeWindow window;
  TrayAnchor anchor;
  EXPECT_EQ(place_at_tray(window, anchor).error(), "Tray position not set");
  show_popover(&window, anchor);
  EXPECT_EQ(window.log, (Log{"show", "focus"}));
}

// A refused move must not keep the window from being shown, nor a refused show from being focused.
// The move is to 1000 + 12 - 210 = 802 and 700 - 660 = 40.
TEST(ShowPopover, PlacesShowsAndFocusesEvenWhenStepsFail) {
  FakeWindow window;
  window.fail_all = true;
  TrayAnchor anchor;
  anchor.record({1000, 700, 24, 24});
  show_popover(&window, anchor);
  EXPECT_EQ(window.log, (Log{"move 802,40", "show", "focus"}));
  show_popover(nullptr, anchor);  // no window: nothing to do, nothing crashes
}

TEST(ShowPopover, UsesTheLatestTrayRectangle) {
  FakeWindow window;
  TrayAnchor anchor;
  anchor.record({1, 1, 1, 1});
  anchor.record({1000, 0, 24, 24});
  show_popover(&window, anchor);
  EXPECT_EQ(window.log.front(), "move 802,24");
}

// A 1920 x 1080 monitor with a 30-pixel panel at the bottom: the work area ends at y = 1050.
TEST(ShowPopover, APointAnchorKeepsTheWindowOnTheWorkAreaAndARectangleIsAsReported) {
  struct Case {
    const char* what;
    Rect anchor;
    std::optional<Rect> area;
    const char* move;
  };
  const Rect area{0, 0, 1920, 1050};
  // For the click at y 1065 the window would start at 405 and end on the panel, so it moves up to
  // 1050 - 660 = 390. With the area unknown, 405 stays. The click at x 2500 lies right of the
  // window, which can start at y 0. The one at 1900,5 would be covered there, so the window starts
  // just below it at 6.
  const Case cases[] = {
      {"a click inside the work area", anchor_at({1500, 900}), area, "move 1290,240"},
      {"a click on the bottom panel", anchor_at({1500, 1065}), area, "move 1290,390"},
      {"a bar's relative point above the screen", anchor_at({-40, -5}), area, "move 0,0"},
      {"a click past the right edge", anchor_at({2500, 10}), area, "move 1500,0"},
      {"a click near the top-right corner", anchor_at({1900, 5}), area, "move 1500,6"},
      {"a click with the work area unknown", anchor_at({1500, 1065}), std::nullopt,
       "move 1290,405"},
      {"an icon rectangle on the panel stays as reported",
       {1800, 1050, 24, 30},
       area,
       "move 1602,390"},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    window.area = c.area;
    TrayAnchor anchor;
    anchor.record(c.anchor);
    show_popover(&window, anchor);
    EXPECT_EQ(window.log.front(), c.move) << c.what;
  }
}

struct Click {
  const char* what;
  Point at;
};

// Clicks at every corner and edge midpoint of a 1280 x 800 monitor, and where the usual panels
// put their icons (a 44-pixel bottom panel, a 24-pixel top bar, 40-pixel side panels).
const Click kClicks[] = {
    {"top-left corner", {0, 0}},          {"top-right corner", {1279, 0}},
    {"bottom-left corner", {0, 799}},     {"bottom-right corner", {1279, 799}},
    {"top edge middle", {640, 0}},        {"bottom edge middle", {640, 799}},
    {"left edge middle", {0, 400}},       {"right edge middle", {1279, 400}},
    {"bottom panel's tray", {1200, 778}}, {"top bar's tray", {1230, 12}},
    {"left panel's tray", {20, 700}},     {"right panel's tray", {1260, 90}},
    {"middle of the screen", {640, 400}},
};
constexpr Rect kMonitor{0, 0, 1280, 800};
constexpr Point kPopover{420, 660};

bool contains(const Rect& r, Point p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}
bool inside(const Rect& r, const Rect& area) {
  return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
         r.y + r.height <= area.y + area.height;
}

// The rectangle a layer surface pinned at `c` covers on `area`.
Rect pinned_rect(const Corner& c, const Rect& area, Point size) {
  // Margins count from the side the corner names, so a right or bottom margin is taken off
  // together with the window's size.
  return Rect{c.right ? area.x + area.width - c.margin_x - size.x : area.x + c.margin_x,
              c.bottom ? area.y + area.height - c.margin_y - size.y : area.y + c.margin_y, size.x,
              size.y};
}

// The panel is not known to the host; the click is taken as its middle. A panel twice as thick
// as the click's distance from its edge must stay uncovered.
Rect panel_of(Point click, const Rect& area) {
  // The far sides subtract one because the last pixel is one short of the area's end. A click at
  // 1200,778 is 21 pixels from the last row, so its panel is 2 * 21 + 1 = 43 pixels high, from y
  // 757 to 799.
  const int top = click.y - area.y, bottom = area.y + area.height - 1 - click.y;
  const int left = click.x - area.x, right = area.x + area.width - 1 - click.x;
  switch (panel_side(click, area)) {
    case PanelSide::kTop:
      return {area.x, area.y, area.width, 2 * top + 1};
    case PanelSide::kBottom:
      return {area.x, area.y + area.height - 2 * bottom - 1, area.width, 2 * bottom + 1};
    case PanelSide::kLeft:
      return {area.x, area.y, 2 * left + 1, area.height};
    case PanelSide::kRight:
      return {area.x + area.width - 2 * right - 1, area.y, 2 * right + 1, area.height};
  }
  return {};
}
bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(LayerCorner, EveryClickLeavesThePopoverOnScreenAndOffTheClickAndItsPanel) {
  for (const Click& c : kClicks) {
    const Corner corner = layer_corner(anchor_at(c.at), kMonitor, kPopover);
    const Rect r = pinned_rect(corner, kMonitor, kPopover);
    EXPECT_TRUE(inside(r, kMonitor)) << c.what;
    EXPECT_FALSE(contains(r, c.at)) << c.what;
    // The middle click is about 400 pixels from the nearest edge, so the assumed panel would be
    // about 800 pixels thick and leave the popover no room beside it.
    if (std::string(c.what) != "middle of the screen") {
      EXPECT_FALSE(overlaps(r, panel_of(c.at, kMonitor))) << c.what;
    }
  }
}

TEST(LayerCorner, BesideThePanelAtTheNearestEnd) {
  struct Case {
    const char* what;
    Rect anchor;
    Corner corner;
  };
  // A corner reads right, bottom, horizontal margin, vertical margin. The margin on the panel's
  // side is twice the click's distance from that edge plus 8, so 2 * 21 + 8 = 50 at y 778. At y
  // 700 that would be 206, but 800 - 660 = 140 is the most that keeps the window on the monitor.
  // At 900,450 a window held at 140 in the right corner would cover the click, so it goes beside
  // it, 2 * 379 + 8 = 766 from the right.
  const Case cases[] = {
      {"above a 44-pixel bottom panel, right end", anchor_at({1200, 778}), {true, true, 8, 50}},
      {"above a bottom panel, left end", anchor_at({30, 778}), {false, true, 8, 50}},
      {"below a top bar, right end", anchor_at({1230, 12}), {true, false, 8, 32}},
      {"beside a left panel, lower end", anchor_at({20, 700}), {false, true, 48, 8}},
      {"beside a right panel, upper end", anchor_at({1260, 90}), {true, false, 46, 8}},
      {"an icon rectangle: its centre counts", {1240, 0, 24, 24}, {true, false, 8, 32}},
      {"held inside the area", anchor_at({640, 700}), {true, true, 8, 140}},
      {"a click in the middle: at the end, off the click",
       anchor_at({640, 400}),
       {true, true, 8, 140}},
      {"beside it where the end would cover it", anchor_at({900, 450}), {true, true, 766, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layer_corner(c.anchor, kMonitor, kPopover), c.corner) << c.what;
  }
}

// X11 with a point anchor: work areas with a panel's strut taken off, clicks on that panel and
// at every corner and edge midpoint.
TEST(PopoverAtPoint, TheWholeWindowStaysOnTheWorkAreaAndOffTheClick) {
  // After the full monitor, each area lacks one panel: 44 pixels at the bottom, 24 at the top, 40
  // on the left or on the right. Every click is tried on every area, so some clicks lie outside
  // it.
  const Rect areas[] = {
      kMonitor, {0, 0, 1280, 756}, {0, 24, 1280, 776}, {40, 0, 1240, 800}, {0, 0, 1240, 800}};
  for (const Rect& area : areas) {
    for (const Click& c : kClicks) {
      const Point p = popover_at_point(c.at, area, kPopover.x, kPopover.y);
      const Rect r{p.x, p.y, kPopover.x, kPopover.y};
      EXPECT_TRUE(inside(r, area)) << c.what << " on area at " << area.x << "," << area.y;
      EXPECT_FALSE(contains(r, c.at)) << c.what << " on area at " << area.x << "," << area.y;
    }
  }
}

// Where windows cannot be placed by position, the window is pinned, never moved.
TEST(ShowPopover, AWindowThatCannotBeMovedIsPinnedBesideTheClick) {
  class PinnedWindow final : public FakeWindow {
   public:
    std::optional<Corner> pinned;
    Result<Rect> work_area(Point) override { return kMonitor; }
    // Pinning is kept out of the log, so the log comparison below fails only if a move or another
    // extra step was made.
    Status pin_to_corner(Corner c) override {
      pinned = c;
      return ok_status();
    }
  };
  PinnedWindow window;
  TrayAnchor anchor;
  anchor.record(anchor_at({20, 780}));
  show_popover(&window, anchor);
  EXPECT_EQ(window.log, (Log{"show", "focus"}));
  ASSERT_TRUE(window.pinned.has_value());
  // The click is 19 pixels from the bottom and 20 from the left, so the bottom counts as the
  // panel's side and gives 2 * 19 + 8 = 46.
  EXPECT_EQ(*window.pinned, (Corner{false, true, 8, 46}));
}

TEST(TogglePopover, HidesWhenVisibleElseShows) {
  FakeWindow window;
  TrayAnchor anchor;
  toggle_popover(&window, anchor);
  toggle_popover(&window, anchor);
  EXPECT_EQ(window.log, (Log{"show", "focus", "hide"}));
  EXPECT_FALSE(window.visible);
}

// A failed visibility query leads to showing. The fake is in fact visible here, so a hide in the
// log would mean the error had been ignored.
TEST(TogglePopover, UnknownVisibilityShows) {
  FakeWindow window;
  window.visible = true;
  window.visibility_unknown = true;
  TrayAnchor anchor;
  toggle_popover(&window, anchor);
  EXPECT_EQ(window.log, (Log{"show", "focus"}));
}

}  // namespace
}  // namespace onvela
