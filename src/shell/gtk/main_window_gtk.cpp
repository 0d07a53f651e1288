#include "shell/gtk/main_window_gtk.h"

#include <string>
#include <utility>

#include "shell/gtk/layer_shell_gtk.h"
#include "shell/gtk/x11_time_gtk.h"

namespace onvela::gtk {
namespace {

// A transparent window needs an alpha visual, which only means something under a compositor.
void make_transparent(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (visual == nullptr || !gdk_screen_is_composited(screen)) return;
  gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
}

// The time of the event being handled, or the X server's time for calls from the page,
// so the window manager does not treat the request as focus stealing.
guint32 user_time(GtkWidget* window) {
  const guint32 time = gtk_get_current_event_time();
  if (time != GDK_CURRENT_TIME) return time;
  return x11_server_time(gtk_widget_get_window(window));
}

GdkDevice* pointer_of(GtkWidget* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

// An offscreen stand-in of the window's size, where the engine lays out and paints the page
// although nothing reaches the screen.
GtkWidget* new_stage(int width, int height) {
  GtkWidget* stage = gtk_offscreen_window_new();
  g_object_ref_sink(stage);
  gtk_window_set_default_size(GTK_WINDOW(stage), width, height);
  return stage;
}

void move_child(GtkWidget* child, GtkWidget* from, GtkWidget* to) {
  g_object_ref(child);
  gtk_container_remove(GTK_CONTAINER(from), child);
  gtk_container_add(GTK_CONTAINER(to), child);
  g_object_unref(child);
}

// A copy of what the stage shows now, or null when it has drawn nothing.
cairo_surface_t* picture_of(GtkWidget* stage) {
  cairo_surface_t* drawn = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(stage));
  const int width = gtk_widget_get_allocated_width(stage);
  const int height = gtk_widget_get_allocated_height(stage);
  if (drawn == nullptr || width <= 1 || height <= 1) return nullptr;
  const int scale = gtk_widget_get_scale_factor(stage);
  cairo_surface_t* copy =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  cairo_surface_set_device_scale(copy, scale, scale);
  cairo_t* cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, drawn, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return copy;
}

// Time for a page moved onstage to be laid out and painted there.
constexpr unsigned kOffstageViewMs = 1000;
// Time for a page moved back onstage to be painted there before its picture is taken.
constexpr unsigned kRestPictureMs = 1000;
// A page that was busy when its rest came due is asked again this much later.
constexpr unsigned kRestRetryMs = 30000;
// A rested page wakes this long after its cover has been drawn at a show, or this long after the
// show at the latest.
constexpr unsigned kWakeAfterCoverMs = 100;
constexpr unsigned kWakeLatestMs = 250;

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const WindowConfig& config, GtkWidget* content,
                       StageHooks hooks, unsigned rest_after_ms)
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      content_(content),
      hooks_(std::move(hooks)),
      rest_after_ms_(rest_after_ms) {
  g_object_ref_sink(window_);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_application(w, app);
  gtk_window_set_title(w, std::string(config.title).c_str());
  gtk_window_set_role(w, std::string(config.label).c_str());
  gtk_window_set_default_size(w, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);  // the first showing before any tray event
  gtk_window_set_decorated(w, config.decorated);
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NORMAL);
  if (config.transparent) make_transparent(window_);
  if (layer_shell_available()) {
    make_layer_surface(window_, config.width, config.height);
    layered_ = true;
  }
  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_widget_show(content);
}

MainWindow::~MainWindow() {
  if (stage_timer_ != 0) g_source_remove(stage_timer_);
  if (settle_timer_ != 0) g_source_remove(settle_timer_);
  if (wake_timer_ != 0) g_source_remove(wake_timer_);
  stop_resting_timer();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  if (stage_ != nullptr) {
    gtk_widget_destroy(stage_);
    g_object_unref(stage_);
  }
}

void MainWindow::draw_offstage_in(unsigned delay_ms) {
  if (!awaiting_stage_) return;
  if (stage_timer_ != 0) g_source_remove(stage_timer_);
  start_timer(stage_timer_, delay_ms, &MainWindow::draw_offstage);
}

// A view that was never in a shown window has never been laid out or painted: its first show
// waits for both and for the engine's painting set-up. Drawn once offstage first, the page shows
// as quickly as at later shows. That drawing waits until the page has loaded: while the engine
// paints, the page's own start (its settings, a first-time user's window) waits behind it.
void MainWindow::draw_offstage() {
  if (!awaiting_stage_ || gtk_widget_get_visible(window_)) return;
  awaiting_stage_ = false;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  stage_ = new_stage(width, height);
  move_child(content_, window_, stage_);
  gtk_widget_show(stage_);  // offscreen: nothing reaches the screen; the window stays hidden
  settle_content_in(kOffstageViewMs);
}

void MainWindow::settle_content_in(unsigned delay_ms) {
  if (!offstage()) return;
  const gint64 due = g_get_monotonic_time() + gint64(delay_ms) * 1000;
  if (settle_timer_ != 0) {
    if (due >= settle_due_) return;  // the earliest time asked for stands
    g_source_remove(settle_timer_);
  }
  settle_due_ = due;
  start_timer(settle_timer_, delay_ms, &MainWindow::settle_content);
}

// `timer` holds the source until it fires (then 0) or is removed.
void MainWindow::start_timer(guint& timer, unsigned delay_ms, void (MainWindow::*step)()) {
  struct Call {
    MainWindow* window;
    guint* timer;
    void (MainWindow::*step)();
  };
  timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) {
        const auto* call = static_cast<Call*>(data);
        *call->timer = 0;
        (call->window->*call->step)();
        return gboolean(G_SOURCE_REMOVE);
      },
      new Call{this, &timer, step}, [](gpointer data) { delete static_cast<Call*>(data); });
}

// The page keeps the size and layout it was drawn at.
void MainWindow::settle_content() {
  if (!offstage()) return;
  for (guint* timer : {&stage_timer_, &settle_timer_}) {
    if (*timer == 0) continue;
    g_source_remove(*timer);
    *timer = 0;
  }
  stop_resting_timer();
  const bool shown = gtk_widget_get_visible(window_);
  if (hooks_.before_settle) hooks_.before_settle(shown);
  if (cover_ != nullptr) {
    gtk_widget_destroy(cover_);  // its draw handler goes with it
    cover_ = nullptr;
    cover_drawn_ = 0;
  }
  if (stage_ != nullptr) {
    move_child(content_, stage_, window_);
    gtk_widget_destroy(stage_);
    g_object_unref(stage_);
    stage_ = nullptr;
  }
  awaiting_stage_ = rested_ = waking_ = false;
  if (!shown) rest_in(rest_after_ms_);
}

void MainWindow::stop_resting_timer() {
  if (rest_timer_ == 0) return;
  g_source_remove(rest_timer_);
  rest_timer_ = 0;
}

void MainWindow::rest_in(unsigned delay_ms) {
  stop_resting_timer();
  if (rest_after_ms_ != 0) start_timer(rest_timer_, delay_ms, &MainWindow::rest_step);
}

// The cover goes on screen first: the page's process, started at once, would take the processor
// from that frame and from the display server showing it, and the window would show later. So
// the page wakes a moment after the cover has been drawn, or after kWakeLatestMs if no frame
// comes (a desktop that does not draw hidden or covered windows).
void MainWindow::wake_after_cover() {
  cover_drawn_ = g_signal_connect_after(
      cover_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
        auto* window = static_cast<MainWindow*>(self);
        g_source_remove(window->wake_timer_);
        window->start_timer(window->wake_timer_, kWakeAfterCoverMs, &MainWindow::wake);
        window->stop_watching_cover();
        return FALSE;
      }),
      this);
  start_timer(wake_timer_, kWakeLatestMs, &MainWindow::wake);
}

void MainWindow::stop_watching_cover() {
  if (cover_drawn_ == 0) return;
  g_signal_handler_disconnect(cover_, cover_drawn_);
  cover_drawn_ = 0;
}

void MainWindow::wake() {
  stop_watching_cover();
  if (hooks_.wake) hooks_.wake();
}

// First the page goes back onstage, so that it is painted as it stands now (a hidden view keeps
// no frame for long); a second later that frame becomes the cover and the page's process goes.
void MainWindow::rest_step() {
  if (gtk_widget_get_visible(window_) || rested_ || waking_) return;
  if (stage_ == nullptr) {
    if (hooks_.may_rest && !hooks_.may_rest()) return rest_in(kRestRetryMs);
    if (hooks_.before_stage) hooks_.before_stage();
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    stage_ = new_stage(width, height);
    move_child(content_, window_, stage_);
    gtk_widget_show(stage_);
    return rest_in(kRestPictureMs);
  }
  cairo_surface_t* picture = picture_of(stage_);
  if (picture == nullptr) return settle_content();  // nothing to stand in for the page: it stays
  cover_ = gtk_image_new_from_surface(picture);
  cairo_surface_destroy(picture);
  gtk_container_add(GTK_CONTAINER(window_), cover_);
  gtk_widget_show(cover_);
  rested_ = true;
  if (hooks_.rest) hooks_.rest();
}

Status MainWindow::show() {
  if (gtk_widget_get_visible(window_)) return ok_status();
  if (rested_) {
    rested_ = false;
    waking_ = true;
    wake_after_cover();
  } else if (!waking_) {
    settle_content();
  }
  stop_resting_timer();  // also the one a settle sets while the window is still hidden
  if (has_position_) gtk_window_move(GTK_WINDOW(window_), position_.x, position_.y);
  if (layered_) layer_surface_shown(window_, true);
  gtk_widget_show(window_);
  if (hooks_.shown) hooks_.shown();
  return ok_status();
}

Status MainWindow::hide() {
  if (!gtk_widget_get_visible(window_)) return ok_status();
  gtk_window_get_position(GTK_WINDOW(window_), &position_.x, &position_.y);
  has_position_ = true;
  gtk_widget_hide(window_);
  if (layered_) layer_surface_shown(window_, false);
  if (stage_ == nullptr) rest_in(rest_after_ms_);
  return ok_status();
}

Status MainWindow::focus() {
  gtk_window_present_with_time(GTK_WINDOW(window_), user_time(window_));
  return ok_status();
}

// Hands the window to the window manager's move loop while the page's drag region is held.
Status MainWindow::start_dragging() {
  GdkDevice* pointer = pointer_of(window_);
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
  if (pointer == nullptr || root == nullptr) return Error{"no pointer to drag with"};
  GdkModifierType mask{};
  gdk_device_get_state(pointer, root, nullptr, &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return ok_status();  // released before the call arrived
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, user_time(window_));
  return ok_status();
}

Result<bool> MainWindow::is_visible() { return bool(gtk_widget_get_visible(window_)); }

Result<Point> MainWindow::outer_size() {
  Point size;
  gtk_window_get_size(GTK_WINDOW(window_), &size.x, &size.y);
  return size;
}

Status MainWindow::move_to(Point position) {
  position_ = position;
  has_position_ = true;
  gtk_window_move(GTK_WINDOW(window_), position.x, position.y);
  return ok_status();
}

Status MainWindow::pin_to_corner(Corner corner) {
  if (!layered_) return Error{"placed by position"};
  pin_layer_surface(window_, corner);
  return ok_status();
}

Result<Rect> MainWindow::work_area(Point near) {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor =
      display ? gdk_display_get_monitor_at_point(display, near.x, near.y) : nullptr;
  if (monitor == nullptr) return Error{"no monitor at the anchor"};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return Rect{area.x, area.y, area.width, area.height};
}

}  // namespace onvela::gtk
