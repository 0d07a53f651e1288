#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app.h"

namespace onvela {
namespace {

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

TEST(ShowPopover, BeforeAnyTrayEventShowsInPlace) {
  FakeWindow window;
  TrayAnchor anchor;
  EXPECT_EQ(place_at_tray(window, anchor).error(), "Tray position not set");
  show_popover(&window, anchor);
  EXPECT_EQ(window.log, (Log{"show", "focus"}));
}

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
TEST(ShowPopover, APointAnchorIsBroughtIntoTheWorkAreaAndARectangleIsNot) {
  struct Case {
    const char* what;
    Rect anchor;
    std::optional<Rect> area;
    const char* move;
  };
  const Rect area{0, 0, 1920, 1050};
  const Case cases[] = {
      {"a click inside the work area", anchor_at({1500, 900}), area, "move 1290,240"},
      {"a click on the bottom panel", anchor_at({1500, 1065}), area, "move 1290,389"},
      {"a bar's relative point above the screen", anchor_at({-40, -5}), area, "move -210,0"},
      {"a click past the right edge", anchor_at({2500, 10}), area, "move 1709,10"},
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

// Where windows cannot be placed by position, the anchor picks the work area's nearest corner.
TEST(ShowPopover, AWindowThatCannotBeMovedIsPinnedToTheNearestCorner) {
  const Rect area{0, 0, 1280, 800};
  struct Case {
    const char* what;
    Rect anchor;
    Corner corner;
  };
  const Case cases[] = {
      {"a click on a bottom-right tray", anchor_at({1260, 790}), {true, true}},
      {"a click on a top bar's left end", anchor_at({15, 10}), {false, false}},
      {"an icon at the top right", {1240, 0, 24, 24}, {true, false}},
      {"the exact middle goes right and down", anchor_at({640, 400}), {true, true}},
      {"a point off screen is brought in first", anchor_at({-50, 900}), {false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_corner(clamp_anchor(c.anchor, area), area), c.corner) << c.what;
  }

  // A layer surface: pinned, never moved.
  class PinnedWindow final : public FakeWindow {
   public:
    std::optional<Corner> pinned;
    Result<Rect> work_area(Point) override { return Rect{0, 0, 1280, 800}; }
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
  EXPECT_EQ(*window.pinned, (Corner{false, true}));
}

TEST(TogglePopover, HidesWhenVisibleElseShows) {
  FakeWindow window;
  TrayAnchor anchor;
  toggle_popover(&window, anchor);
  toggle_popover(&window, anchor);
  EXPECT_EQ(window.log, (Log{"show", "focus", "hide"}));
  EXPECT_FALSE(window.visible);
}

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
