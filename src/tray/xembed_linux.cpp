// The tray on X11 desktops: a GtkStatusIcon (XEmbed) with a GtkMenu.
#include "tray/xembed_linux.h"

#include <gtk/gtk.h>

#include "app/app.h"
#include "tray/icons.h"
#include "tray/pixbuf_linux.h"

// GtkStatusIcon is deprecated but is the only GTK 3 tray that reports clicks and the rectangle.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace onvela::tray {
namespace {

class GtkTray final : public TrayIconPort {
 public:
  explicit GtkTray(TrayActions& actions) : actions_(actions) {}
  ~GtkTray() override {
    if (icon_ != nullptr) {
      gtk_status_icon_set_visible(icon_, FALSE);
      g_signal_handlers_disconnect_by_data(icon_, this);
      g_object_unref(icon_);
    }
    if (menu_ != nullptr) gtk_widget_destroy(menu_);
    for (GdkPixbuf* image : images_) {
      if (image != nullptr) g_object_unref(image);
    }
  }
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  Status build();

  Status set_image(TrayImage image) override {
    GdkPixbuf* pixbuf = image_for(image);
    if (pixbuf == nullptr) return Error{"tray image cannot be decoded"};
    gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
    return ok_status();
  }

  Status set_tooltip(std::string_view tooltip) override {
    gtk_status_icon_set_tooltip_text(icon_, std::string(tooltip).c_str());
    return ok_status();
  }

  Status set_join_item(std::string_view label) override {
    gtk_menu_item_set_label(GTK_MENU_ITEM(join_), std::string(label).c_str());
    gtk_widget_set_visible(join_, label.empty() ? FALSE : TRUE);
    return ok_status();
  }

 private:
  Status build_menu();
  void set_startup_image();
  // The status icon keeps the image it is given and draws it at the tray's size, so an image is
  // kept at most at an icon's size (the verdict images are 1000 pixels, 4 MB decoded), and is
  // decoded once.
  GdkPixbuf* image_for(TrayImage image) {
    constexpr int kLargestIcon = 128;
    GdkPixbuf*& kept = images_[static_cast<int>(image)];
    if (kept == nullptr) kept = decode_png_fitting(tray_image_png(image), kLargestIcon);
    return kept;
  }
  void report(IconEventKind kind, MouseButton button, ButtonState state);

  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_scroll(GtkStatusIcon*, GdkEvent*, gpointer self);
  static gboolean on_size_changed(GtkStatusIcon*, gint, gpointer self);
  static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self);
  static void on_menu_item(GtkMenuItem* item, gpointer self);

  TrayActions& actions_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* join_ = nullptr;  // the menu's first item, shown while a meeting is near
  GdkPixbuf* images_[3] = {};  // by TrayImage, once decoded
  bool reported_ = false;      // a pointer event has recorded the rectangle at least once
};

MouseButton button_of(guint button) {
  switch (button) {
    case 1:
      return MouseButton::kLeft;
    case 2:
      return MouseButton::kMiddle;
    case 3:
      return MouseButton::kRight;
    default:
      return MouseButton::kNone;
  }
}

Status GtkTray::build_menu() {
  menu_ = gtk_menu_new();
  if (menu_ == nullptr) return Error{"the tray menu could not be created"};
  g_object_ref_sink(menu_);
  join_ = gtk_menu_item_new_with_label("");
  if (join_ == nullptr) return Error{"the tray menu item could not be created"};
  g_object_set_data(G_OBJECT(join_), "onvela-id", const_cast<char*>(kJoinId.data()));
  g_signal_connect(join_, "activate", G_CALLBACK(on_menu_item), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), join_);
  for (const MenuEntry& entry : menu_entries()) {
    GtkWidget* item = entry.id.empty()
                          ? gtk_separator_menu_item_new()
                          : gtk_menu_item_new_with_label(std::string(entry.label).c_str());
    if (item == nullptr) return Error{"the tray menu item could not be created"};
    if (!entry.id.empty()) {
      // The id is static text owned by the menu table.
      g_object_set_data(G_OBJECT(item), "onvela-id", const_cast<char*>(entry.id.data()));
      g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);
  gtk_widget_hide(join_);
  return ok_status();
}

void GtkTray::set_startup_image() {
  if (GdkPixbuf* pixbuf = image_for(TrayImage::kNeutral)) {
    gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
    return;
  }
  // The Neutral image is unusable: fall back to the windows' own icon.
  if (const gchar* name = gtk_window_get_default_icon_name()) {
    gtk_status_icon_set_from_icon_name(icon_, name);
    return;
  }
  GList* icons = gtk_window_get_default_icon_list();
  if (icons != nullptr) {
    gtk_status_icon_set_from_pixbuf(icon_, GDK_PIXBUF(icons->data));
    g_list_free(icons);
  } else {
    gtk_status_icon_set_from_icon_name(icon_, "application-x-executable");
  }
}

Status GtkTray::build() {
  if (Status menu = build_menu(); !menu) return menu;
  icon_ = gtk_status_icon_new();
  if (icon_ == nullptr) return Error{"the tray icon could not be created"};
  gtk_status_icon_set_name(icon_, std::string(kTrayId).c_str());
  gtk_status_icon_set_title(icon_, "Onvela");
  set_startup_image();
  gtk_status_icon_set_tooltip_text(icon_, std::string(kStartupTooltip).c_str());
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_release), this);
  g_signal_connect(icon_, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(icon_, "size-changed", G_CALLBACK(on_size_changed), this);
  // Only a right click (the context-menu gesture) opens the menu; a left click never does.
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup_menu), this);
  gtk_status_icon_set_visible(icon_, TRUE);
  return ok_status();
}

void GtkTray::report(IconEventKind kind, MouseButton button, ButtonState state) {
  GdkRectangle area{};
  IconEvent event{kind, button, state, {}};
  if (gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr)) {
    event.anchor = {area.x, area.y, area.width, area.height};
  }
  if (kind != IconEventKind::kDoubleClick) reported_ = true;
  handle_icon_event(event, actions_);
}

gboolean GtkTray::on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  const bool twice = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS;
  tray->report(twice ? IconEventKind::kDoubleClick : IconEventKind::kClick,
               button_of(event->button), twice ? ButtonState::kNone : ButtonState::kDown);
  return FALSE;  // let GTK go on to raise popup-menu for the right button
}

gboolean GtkTray::on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  static_cast<GtkTray*>(self)->report(IconEventKind::kClick, button_of(event->button),
                                      ButtonState::kUp);
  return FALSE;
}

gboolean GtkTray::on_scroll(GtkStatusIcon*, GdkEvent*, gpointer self) {
  static_cast<GtkTray*>(self)->report(IconEventKind::kMove, MouseButton::kNone, ButtonState::kNone);
  return FALSE;
}

// The icon embeds with a 1 x 1 rectangle; the real one arrives here. Once a pointer event has
// anchored the popover, keep that anchor in step with the icon.
gboolean GtkTray::on_size_changed(GtkStatusIcon*, gint, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  GdkRectangle area{};
  if (tray->reported_ && gtk_status_icon_get_geometry(tray->icon_, nullptr, &area, nullptr)) {
    tray->actions_.record_anchor({area.x, area.y, area.width, area.height});
  }
  return FALSE;  // GTK still picks the pixbuf size itself
}

void GtkTray::on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  gtk_menu_popup(GTK_MENU(tray->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                 button, time);
}

void GtkTray::on_menu_item(GtkMenuItem* item, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "onvela-id"));
  if (id != nullptr) handle_menu(id, static_cast<GtkTray*>(self)->actions_);
}

}  // namespace

bool xembed_available(const Desktop& desktop) { return desktop.display == DisplayKind::kX11; }

Result<std::unique_ptr<TrayIconPort>> make_xembed_tray(const Desktop&, TrayActions& actions) {
  auto tray = std::make_unique<GtkTray>(actions);
  if (Status built = tray->build(); !built) return Error{built.error()};
  return std::unique_ptr<TrayIconPort>(std::move(tray));
}

void install_app_icon() {
  // An installed copy finds its icon in the theme, at every size the desktop asks for.
  const std::string name(kIdentity.id);
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
    gtk_window_set_default_icon_name(name.c_str());
    return;
  }
  if (GdkPixbuf* pixbuf = decode_png(app_icon_png())) {
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
}

}  // namespace onvela::tray

G_GNUC_END_IGNORE_DEPRECATIONS
