// The tray as a StatusNotifierItem: plain GDBus for the item (the host reports the click point
// through Activate), libdbusmenu-glib for its menu, a GtkMenu for hosts that ask the item to show
// the menu itself.
#include "tray/sni_linux.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "tray/icons.h"
#include "tray/pixbuf_linux.h"
#include "window/placement.h"

namespace onvela::tray {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
// Hosts pick the size that fits their panel; the embedded images are far larger.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="Activate"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="Scroll"><arg name="delta" type="i"/><arg name="orientation" type="s"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

void log_line(const std::string& text) { std::fprintf(stderr, "onvela: tray: %s\n", text.c_str()); }

// The image as the item's pixmaps: ARGB32, network byte order, one per size. Null when the PNG
// cannot be decoded.
GVariant* pixmaps_of(std::span<const unsigned char> png) {
  GdkPixbuf* decoded = decode_png(png);
  if (decoded == nullptr) return nullptr;
  GdkPixbuf* source = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);  // a copy, always with alpha
  g_object_unref(decoded);
  if (source == nullptr) return nullptr;

  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  for (const int size : kPixmapSizes) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
    if (scaled == nullptr) continue;
    const int stride = gdk_pixbuf_get_rowstride(scaled);
    const guchar* rgba = gdk_pixbuf_read_pixels(scaled);
    std::string argb(static_cast<size_t>(size) * size * 4, '\0');
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const guchar* in = rgba + y * stride + x * 4;
        char* out = argb.data() + (static_cast<size_t>(y) * size + x) * 4;
        out[0] = static_cast<char>(in[3]);
        out[1] = static_cast<char>(in[0]);
        out[2] = static_cast<char>(in[1]);
        out[3] = static_cast<char>(in[2]);
      }
    }
    g_variant_builder_add(
        &pixmaps, "(ii@ay)", size, size,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    g_object_unref(scaled);
  }
  g_object_unref(source);
  return g_variant_ref_sink(g_variant_builder_end(&pixmaps));
}

class SniTray final : public TrayIconPort {
 public:
  SniTray(GDBusConnection* bus, TrayActions& actions)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), actions_(actions) {}
  ~SniTray() override;
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  Status build();

  Status set_image(TrayImage image) override {
    GVariant* pixmaps = pixmaps_for(image);
    if (pixmaps == nullptr) return Error{"tray image cannot be decoded"};
    const bool changed = image != image_ || pixmap_ == nullptr;
    pixmap_ = pixmaps;
    image_ = image;
    icon_name_ = icon_name_for(image);
    if (changed) emit("NewIcon", nullptr);
    return ok_status();
  }

  Status set_tooltip(std::string_view tooltip) override {
    if (tooltip == tooltip_) return ok_status();
    tooltip_ = tooltip;
    emit("NewToolTip", nullptr);
    return ok_status();
  }

  Status set_join_item(std::string_view label) override {
    const std::string text(label);
    const gboolean visible = label.empty() ? FALSE : TRUE;
    dbusmenu_menuitem_property_set(join_item_, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
    dbusmenu_menuitem_property_set_bool(join_item_, DBUSMENU_MENUITEM_PROP_VISIBLE, visible);
    gtk_menu_item_set_label(GTK_MENU_ITEM(join_widget_), text.c_str());
    gtk_widget_set_visible(join_widget_, visible);
    return ok_status();
  }

 private:
  Status build_menus();
  void set_startup_image();
  // Decoding and scaling the large images takes a while: once per image is enough.
  GVariant* pixmaps_for(TrayImage image) {
    GVariant*& cached = decoded_[static_cast<int>(image)];
    if (cached == nullptr) cached = pixmaps_of(tray_image_png(image));
    return cached;
  }
  // The theme's icon names only the Neutral image (the application icon); the verdict images
  // travel as pixmaps, so no name may hide them: hosts prefer a name to pixmaps.
  std::string icon_name_for(TrayImage image) const {
    return image == TrayImage::kNeutral && theme_has_app_icon_ ? std::string(kIdentity.id) : "";
  }
  void emit(const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, args, nullptr);
  }
  void register_with_watcher();
  GVariant* property(const char* name) const;
  void method(const char* name, GVariant* args, GDBusMethodInvocation* invocation);

  static void on_name_acquired(GDBusConnection*, const char*, gpointer self);
  static void on_name_lost(GDBusConnection*, const char* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_menu_item(DbusmenuMenuitem* item, guint, gpointer self);
  static void on_context_item(GtkMenuItem* item, gpointer self);

  GDBusConnection* bus_;
  TrayActions& actions_;
  GCancellable* cancellable_ = g_cancellable_new();  // ends registration calls still under way
  std::string service_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  guint object_id_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  DbusmenuMenuitem* root_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  GtkWidget* context_menu_ = nullptr;
  DbusmenuMenuitem* join_item_ = nullptr;  // the first item in both menus, while a meeting is near
  GtkWidget* join_widget_ = nullptr;

  bool theme_has_app_icon_ = false;
  TrayImage image_ = TrayImage::kNeutral;
  GVariant* decoded_[3] = {};   // by TrayImage
  GVariant* pixmap_ = nullptr;  // the current one; null only when the start-up image was unusable
  std::string icon_name_;
  std::string tooltip_{kStartupTooltip};
};

SniTray::~SniTray() {
  g_cancellable_cancel(cancellable_);
  // No callback runs once these return.
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (own_id_ != 0) g_bus_unown_name(own_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
  if (root_ != nullptr) {
    // A click the menu library still holds must not reach a gone item.
    for (GList* c = dbusmenu_menuitem_get_children(root_); c != nullptr; c = c->next) {
      g_signal_handlers_disconnect_by_data(c->data, this);
    }
  }
  if (menu_server_ != nullptr) g_object_unref(menu_server_);  // unexports the menu
  if (root_ != nullptr) g_object_unref(root_);
  if (context_menu_ != nullptr) gtk_widget_destroy(context_menu_);
  for (GVariant* pixmaps : decoded_) {
    if (pixmaps != nullptr) g_variant_unref(pixmaps);
  }
  g_object_unref(cancellable_);
  g_object_unref(bus_);
}

std::vector<MenuEntry> sni_menu_entries() {
  std::vector<MenuEntry> entries;
  entries.push_back({kJoinId, ""});
  for (const MenuEntry& e : menu_entries()) {
    if (e.id == "show")
      entries.insert(entries.begin() + 1, e);
    else
      entries.push_back(e);
  }
  return entries;
}

Status SniTray::build_menus() {
  root_ = dbusmenu_menuitem_new();
  context_menu_ = gtk_menu_new();
  if (root_ == nullptr || context_menu_ == nullptr) {
    return Error{"the tray menu could not be created"};
  }
  g_object_ref_sink(context_menu_);
  for (const MenuEntry& entry : sni_menu_entries()) {
    GtkWidget* widget = entry.id.empty()
                            ? gtk_separator_menu_item_new()
                            : gtk_menu_item_new_with_label(std::string(entry.label).c_str());
    if (widget == nullptr) return Error{"the tray menu item could not be created"};
    gtk_menu_shell_append(GTK_MENU_SHELL(context_menu_), widget);
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (item == nullptr) return Error{"the tray menu item could not be created"};
    dbusmenu_menuitem_child_append(root_, item);
    g_object_unref(item);  // the root holds it
    if (entry.id.empty()) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
      continue;
    }
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                   std::string(entry.label).c_str());
    // The id is static text owned by the menu table.
    auto* id = const_cast<char*>(entry.id.data());
    g_object_set_data(G_OBJECT(item), "onvela-id", id);
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_item), this);
    g_object_set_data(G_OBJECT(widget), "onvela-id", id);
    g_signal_connect(widget, "activate", G_CALLBACK(on_context_item), this);
    if (entry.id == kJoinId) {
      join_item_ = item;
      join_widget_ = widget;
    }
  }
  gtk_widget_show_all(context_menu_);
  (void)set_join_item("");
  menu_server_ = dbusmenu_server_new(kMenuPath);
  if (menu_server_ == nullptr) return Error{"the tray menu could not be exported"};
  dbusmenu_server_set_root(menu_server_, root_);
  return ok_status();
}

void SniTray::set_startup_image() {
  theme_has_app_icon_ =
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), std::string(kIdentity.id).c_str());
  pixmap_ = pixmaps_for(TrayImage::kNeutral);
  icon_name_ = icon_name_for(TrayImage::kNeutral);
  if (pixmap_ != nullptr || !icon_name_.empty()) return;
  // The Neutral image is unusable: fall back to the windows' own icon, by name.
  const gchar* name = gtk_window_get_default_icon_name();
  icon_name_ = name != nullptr ? name : "application-x-executable";
}

Status SniTray::build() {
  if (Status menus = build_menus(); !menus) return menus;
  set_startup_image();

  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* args,
         GDBusMethodInvocation* invocation,
         gpointer self) { static_cast<SniTray*>(self)->method(name, args, invocation); },
      [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
         gpointer self) -> GVariant* { return static_cast<SniTray*>(self)->property(name); },
      nullptr,
      {}};
  GError* error = nullptr;
  object_id_ = g_dbus_connection_register_object(bus_, kItemPath, node->interfaces[0], &vtable,
                                                 this, nullptr, &error);
  if (object_id_ == 0) {
    Error failed{std::string("the tray item could not be exported: ") + error->message};
    g_error_free(error);
    return failed;
  }
  own_id_ = g_bus_own_name_on_connection(bus_, service_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                         on_name_acquired, on_name_lost, this, nullptr);
  watch_id_ =
      g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
  return ok_status();
}

GVariant* SniTray::property(const char* name) const {
  const std::string_view n(name);
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(std::string(kTrayId).c_str());
  if (n == "Title") return g_variant_new_string(std::string(kIdentity.name).c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconThemePath") return g_variant_new_string("");
  if (n == "IconName") return g_variant_new_string(icon_name_.c_str());
  if (n == "IconPixmap") {
    return pixmap_ != nullptr ? g_variant_ref(pixmap_)
                              : g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }
  if (n == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "",
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         tooltip_.c_str(), "");
  }
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;  // GDBus answers unknown names itself from the interface description
}

void SniTray::method(const char* name, GVariant* args, GDBusMethodInvocation* invocation) {
  const std::string_view n(name);
  const bool point = n == "Activate" || n == "SecondaryActivate" || n == "ContextMenu";
  const char* expected = point ? "(ii)" : n == "Scroll" ? "(is)" : nullptr;
  if (expected == nullptr || !g_variant_is_of_type(args, G_VARIANT_TYPE(expected))) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "unexpected call %s%s", name,
                                          g_variant_get_type_string(args));
    return;
  }
  gint32 x = 0, y = 0;
  if (point) g_variant_get(args, "(ii)", &x, &y);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (n == "Activate") {
    // The host draws the icon and says where the click was: the popover anchors there.
    actions_.record_anchor(anchor_at({x, y}));
    actions_.toggle_popover();
  } else if (n == "SecondaryActivate") {
    // A middle click: on the XEmbed icon it only moves the anchor, so here too.
    actions_.record_anchor(anchor_at({x, y}));
  } else if (n == "ContextMenu") {
    // Hosts that show the exported menu never ask; the others get the same menu at the pointer.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(context_menu_), nullptr, nullptr, nullptr, nullptr, 0,
                   GDK_CURRENT_TIME);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Scroll: the icon has nothing to scroll through.
}

namespace {

// The unique name owning `name`, or "" (asked synchronously: the bus answers at once).
std::string owner_of(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
      nullptr);
  if (reply == nullptr) return "";
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string out = owner;
  g_variant_unref(reply);
  return out;
}

}  // namespace

void SniTray::register_with_watcher() {
  if (!name_owned_ || !watcher_present_) return;
  // GNOME Shell's AppIndicator extension (v46 on GNOME 43) watches an item registered by its bus
  // name and, racing its own start-up, can drop the item's id and menu and then the item. Given
  // the object path, it takes the sender's unique name and starts no such watch. Other watchers
  // get the item's name, as the interface describes.
  const std::string watcher = owner_of(bus_, kWatcherName);
  const bool gnome_shell = !watcher.empty() && watcher == owner_of(bus_, "org.gnome.Shell");
  const std::string item = gnome_shell ? std::string(kItemPath) : service_;
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", item.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_registered, this);
}

void SniTray::on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  // Cancelled means the item is gone: `self` must not be touched.
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    log_line(std::string("the StatusNotifierWatcher refused the item (") + error->message +
             "); it registers again when a watcher appears");
  }
  g_error_free(error);
  (void)self;
}

void SniTray::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  tray->name_owned_ = true;
  tray->register_with_watcher();
}

void SniTray::on_name_lost(GDBusConnection*, const char* name, gpointer self) {
  static_cast<SniTray*>(self)->name_owned_ = false;
  log_line(std::string("the bus name ") + (name != nullptr ? name : "") +
           " is not ours; the icon cannot register");
}

void SniTray::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  tray->watcher_present_ = true;
  tray->register_with_watcher();  // a new owner knows nothing of the item
}

void SniTray::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  tray->watcher_present_ = false;
  log_line("no StatusNotifierWatcher on the bus; the icon registers when one appears");
}

void SniTray::on_menu_item(DbusmenuMenuitem* item, guint, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "onvela-id"));
  if (id != nullptr) handle_menu(id, static_cast<SniTray*>(self)->actions_);
}

void SniTray::on_context_item(GtkMenuItem* item, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "onvela-id"));
  if (id != nullptr) handle_menu(id, static_cast<SniTray*>(self)->actions_);
}

}  // namespace

bool sni_available(const Desktop& desktop) {
  return desktop.bus != nullptr && desktop.bus_name_owned(kWatcherName);
}

Result<std::unique_ptr<TrayIconPort>> make_sni_tray(const Desktop& desktop, TrayActions& actions) {
  if (desktop.bus == nullptr) return Error{"there is no session bus for the tray item"};
  auto tray = std::make_unique<SniTray>(static_cast<GDBusConnection*>(desktop.bus), actions);
  if (Status built = tray->build(); !built) return Error{built.error()};
  return std::unique_ptr<TrayIconPort>(std::move(tray));
}

}  // namespace onvela::tray
