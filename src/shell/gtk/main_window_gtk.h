#pragma once
// The MainWindow on GTK: a hidden, undecorated, always-on-top popover that hosts the page.
#include <gtk/gtk.h>

#include "app/app.h"
#include "window/placement.h"

namespace onvela::gtk {

class MainWindow final : public WindowPort {
 public:
  MainWindow(GtkApplication* app, const WindowConfig& config, GtkWidget* content);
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

 private:
  GtkWidget* window_;     // owned: destroyed with this object
  bool layered_ = false;  // a Wayland layer surface, pinned to corners instead of moved
  // Where the window was when last hidden (or placed), so it reappears there.
  bool has_position_ = false;
  Point position_;
};

}  // namespace onvela::gtk
