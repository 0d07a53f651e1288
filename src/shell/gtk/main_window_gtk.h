#pragma once
// The MainWindow on GTK: a hidden, undecorated, always-on-top popover that hosts the page.
#include <gtk/gtk.h>

#include <functional>

#include "app/app.h"
#include "window/placement.h"

namespace onvela::gtk {

class MainWindow final : public WindowPort {
 public:
  // What the window asks of its content around the stage, and when the page may rest.
  struct StageHooks {
    std::function<void()> before_stage;             // the page is about to be drawn offstage again
    std::function<void(bool shown)> before_settle;  // the content is about to move into the window
    std::function<bool()> may_rest;                 // nothing the page does would be lost by a rest
    std::function<void()> rest;                     // the page's process may go
    std::function<void()> wake;                     // the page comes back, then settles
    std::function<void()> shown;                    // the window has just been shown
  };

  // `rest_after_ms` of being hidden (0: never), the page rests: its last frame is kept as a
  // picture and its process goes. The next show shows that picture until the page is back.
  MainWindow(GtkApplication* app, const WindowConfig& config, GtkWidget* content,
             StageHooks hooks = {}, unsigned rest_after_ms = 0);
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

  // The content waits in the hidden window, where nothing is laid out or painted, until
  // `delay_ms` after this call; then it moves to an offscreen stand-in of the window's size, where
  // the engine lays out and paints the page although the window is hidden, and settles a second
  // later. A show before then settles it at once.
  void draw_offstage_in(unsigned delay_ms);
  // The content moves into the window at the first show, or `delay_ms` after this call if that
  // comes first (of several calls, the earliest).
  void settle_content_in(unsigned delay_ms);

  // Between a rested page's wake and its settling: what is sent to the page would be lost.
  bool waking() const { return waking_; }

 private:
  // The page still counts itself hidden: it waits for its offstage drawing, or is on the stage.
  bool offstage() const { return stage_ != nullptr || awaiting_stage_; }
  void draw_offstage();
  void settle_content();
  void rest_in(unsigned delay_ms);
  void rest_step();
  void stop_resting_timer();
  void wake_after_cover();
  void stop_watching_cover();
  void wake();
  void start_timer(guint& timer, unsigned delay_ms, void (MainWindow::*step)());

  GtkWidget* window_;           // owned: destroyed with this object
  GtkWidget* content_;          // owned by the window, by the stage while offstage
  GtkWidget* stage_ = nullptr;  // owned while the content is offstage
  GtkWidget* cover_ = nullptr;  // the rested page's picture, in the window in its place
  // The content waits in the hidden window for its first offstage drawing.
  bool awaiting_stage_ = true;
  guint stage_timer_ = 0;
  guint settle_timer_ = 0;
  gint64 settle_due_ = 0;  // monotonic µs
  StageHooks hooks_;
  unsigned rest_after_ms_;
  guint rest_timer_ = 0;
  bool rested_ = false;  // the page's process is gone; the cover stands in for it
  bool waking_ = false;
  guint wake_timer_ = 0;
  gulong cover_drawn_ = 0;  // the cover's draw handler until its first frame after a wake
  bool layered_ = false;    // a Wayland layer surface, pinned to corners instead of moved
  // Where the window was when last hidden (or placed), so it reappears there.
  bool has_position_ = false;
  Point position_;
};

}  // namespace onvela::gtk
