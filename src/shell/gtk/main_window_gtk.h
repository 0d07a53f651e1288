#pragma once
// The MainWindow on GTK: a hidden, undecorated, always-on-top popover that hosts the page.
#include <gtk/gtk.h>

#include <functional>

#include "app/app.h"
#include "window/placement.h"

namespace onvela::gtk {

class MainWindow final : public WindowPort {
 public:
  // `before_settle` runs once, just before the content moves from its stage into the window.
  MainWindow(GtkApplication* app, const WindowConfig& config, GtkWidget* content,
             std::function<void()> before_settle = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  Status show() override;
  Status hide() override;
  Status focus() override;
  Status start_dragging() override;
  Result<bool> is_visible() override;
  Result<Point> outer_size() override;
  Status move_to(Point position) override;
  Result<Rect> work_area(Point near) override;
  Status pin_to_corner(Corner corner) override;

  GtkWidget* widget() const { return window_; }

  // The content starts in an offscreen stand-in of the window's size, where the engine lays out
  // and paints the page although the window is hidden; it moves into the window at the first
  // show, or `delay_ms` after this call if that comes first (of several calls, the earliest).
  void settle_content_in(unsigned delay_ms);

 private:
  void settle_content();

  GtkWidget* window_;   // owned: destroyed with this object
  GtkWidget* content_;  // owned by the stage, then by the window
  GtkWidget* stage_;    // owned until the content has moved into the window
  guint settle_timer_ = 0;
  gint64 settle_due_ = 0;  // monotonic µs
  std::function<void()> before_settle_;
  bool layered_ = false;  // a Wayland layer surface, pinned to corners instead of moved
  // Where the window was when last hidden (or placed), so it reappears there.
  bool has_position_ = false;
  Point position_;
};

}  // namespace onvela::gtk
