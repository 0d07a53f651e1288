// The shell on GTK: GtkApplication (D-Bus single-instance guard), the window and its page.
#include <EGL/egl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/exe_path.h"
#include "shell/gtk/desktop_gtk.h"
#include "shell/gtk/main_window_gtk.h"
#include "shell/gtk/page_view_gtk.h"
#include "shell/gtk/sound_server_gtk.h"
#include "shell/gtk/web_context_gtk.h"
#include "shell/shell.h"
#include "store/files.h"

namespace onvela {
namespace {

class GtkShell final : public Shell {
 public:
  explicit GtkShell(const AppIdentity& identity);
  ~GtkShell() override;

  using Shell::app_id;
  using Shell::close_requested;
  using Shell::handler;
  using Shell::later_launch;
  using Shell::launched;
  using Shell::may_rest;
  using Shell::set_up;

  void stop(std::string why) {
    failure = std::move(why);
    g_application_quit(G_APPLICATION(app));
  }

  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;  // owned; outlives the view
  // Host events sent while a rested page is coming back, for the page once it is there.
  std::vector<std::pair<std::string, nlohmann::json>> held_events;
  const AppConfig* config = nullptr;
  GtkWidget* view = nullptr;  // owned by the window
  std::unique_ptr<gtk::MainWindow> window;
  bool activated = false;
  std::optional<std::string> failure;

 private:
  Status run_impl(const AppConfig& config) override;
  WindowPort* main_window_impl() override { return window.get(); }
  Desktop desktop_impl() override;
  void emit_impl(std::string_view event, const nlohmann::json& payload) override;
  void schedule_impl(int delay_ms, std::function<void()> task) override;
  void quit_impl() override { g_application_quit(G_APPLICATION(app)); }
};

// Enough for a loaded page to ask for its settings (and a first-time user's page for its window)
// before the engine draws it offstage.
constexpr unsigned kOffstageAfterLoadMs = 250;
constexpr unsigned kLongestStageMs = 15000;
// The same for a page coming back from its rest: the window is shown, with the page's picture.
constexpr unsigned kWakeViewMs = 250;

// A page hidden this long rests: its web process (the largest part of the program's memory) goes,
// and its last frame stands in for it until it is back, shortly after the next show.
// ONVELA_REST_AFTER_SECONDS sets another time (0: never rest).
unsigned rest_after_ms() {
  constexpr unsigned kDefault = 180000;
  const char* text = g_getenv("ONVELA_REST_AFTER_SECONDS");
  if (text == nullptr) return kDefault;
  char* end = nullptr;
  const guint64 seconds = g_ascii_strtoull(text, &end, 10);
  if (end == text || *end != '\0' || seconds > 86400) return kDefault;
  return static_cast<unsigned>(seconds * 1000);
}

gtk::MainWindow::StageHooks stage_hooks(GtkShell* shell) {
  GtkWidget* view = shell->view;
  gtk::MainWindow::StageHooks hooks;
  hooks.before_stage = [view] { gtk::begin_offstage(view); };
  hooks.before_settle = [shell, view](bool shown) {
    gtk::end_offstage(view, shown);
    for (const auto& [event, payload] : std::exchange(shell->held_events, {})) {
      gtk::send_host_event(view, event, payload);
    }
  };
  hooks.may_rest = [shell] { return shell->may_rest(); };
  hooks.rest = [view] { gtk::end_page_process(view); };
  hooks.wake = [shell, view] {
    gtk::MainWindow* window = shell->window.get();
    gtk::reload_page(view);
    gtk::on_next_load(view, [window] { window->settle_content_in(kWakeViewMs); });
    window->settle_content_in(kLongestStageMs);
  };
  hooks.shown = [view] { gtk::watch_page_shown(view); };
  return hooks;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkShell*>(data)->close_requested();
  return TRUE;  // the window lives for the whole process; a close request never destroys it
}

void on_startup(GApplication* app, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  g_application_hold(app);  // here, not before run: otherwise a second launch would stay alive
  // The engine's data lives beside the settings: its device id salts must outlive every start.
  const gtk::WebDataDirs dirs{files::app_data_dir(shell->app_id()) / "webdata",
                              files::app_cache_dir(shell->app_id()) / "webdata"};
  shell->context = gtk::create_web_context(dirs);
  gtk::register_app_scheme(shell->context, shell->config->files);
  shell->view = gtk::create_page_view(shell->context, shell->handler(), shell->config->window.page);
  shell->window =
      std::make_unique<gtk::MainWindow>(GTK_APPLICATION(app), shell->config->window, shell->view,
                                        stage_hooks(shell), rest_after_ms());
  g_signal_connect(shell->window->widget(), "delete-event", G_CALLBACK(on_delete), shell);
  gtk::watch_page(shell->view, [window = shell->window->widget()] {
    return gtk_widget_get_visible(window) != FALSE;
  });
  // Once the page has loaded, so that the start does no more than before.
  gtk::on_next_load(shell->view, [view = shell->view] {
    gtk::watch_sound_server(g_get_user_runtime_dir(), [view] {
      gtk::renew_page_process(view, "the sound server restarted");
    });
  });
  // Once loaded, the page paints its first view offscreen, then waits hidden in the window with
  // that frame.
  gtk::MainWindow* window = shell->window.get();
  gtk::on_next_load(shell->view, [window] { window->draw_offstage_in(kOffstageAfterLoadMs); });
  // A page that never finishes loading would otherwise count itself offstage, and never rest.
  window->settle_content_in(kLongestStageMs);
  if (const Status ready = shell->set_up(); !ready) shell->stop(ready.error());
}

// A session ending (SIGTERM, SIGHUP) or Ctrl+C ends the loop normally, so pending saves still run.
gboolean on_stop_signal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

// The files the web process starts with, the display-only EGL driver's manifest
// (egl/display_only_egl.cpp) and the media player guard (no_media_player.cpp): beside the
// executable in a build, in the program's library folder once installed; empty when neither has it.
constexpr const char* kDisplayOnlyDriver = "onvela_display_egl.json";
constexpr const char* kNoMediaPlayer = "libonvela_no_media_player.so";

std::string engine_file(const char* name) {
  const auto exe = executable_path();
  if (!exe) return {};
  const std::filesystem::path dir = std::filesystem::path(exe.value()).parent_path();
  for (const std::filesystem::path& file : {dir / name, dir / ".." / "lib" / "onvela" / name}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file.lexically_normal().string();
  }
  return {};
}

// Nothing in this tree draws with GL: the page paints in software and its frames reach the
// window through shared memory. The engine still opens an EGL display in this process and in the
// web process, and the system's driver loads with it (Mesa's brings LLVM along), in each process
// and for as long as the program waits in the tray. GLVND reads its list of drivers once, at the
// first EGL call, so that call is made now with the list pointed at nothing; the web process then
// starts with the list pointed at the display-only driver, which opens its display and makes no
// context, and with GDK's GL off (below), so that its GDK does not ask GLX for visuals either.
// Without that driver (a copied executable) the web process finds the system's as usual. A driver
// list the user chose is left as it is; programs the host opens start without ours.
void keep_gl_driver_out(const std::function<void(std::string)>& note) {
  constexpr const char* kDriverFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
  if (g_getenv(kDriverFiles) != nullptr || g_getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr) return;
  g_setenv(kDriverFiles, "/dev/null", TRUE);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  const std::string driver = engine_file(kDisplayOnlyDriver);
  if (driver.empty()) {
    g_unsetenv(kDriverFiles);
    return;
  }
  g_setenv(kDriverFiles, driver.c_str(), TRUE);
  if (note) note(kDriverFiles);
  if (g_getenv("GDK_GL") == nullptr) {
    g_setenv("GDK_GL", "disable", TRUE);
    if (note) note("GDK_GL");
  }
}

// The engine publishes a page that plays sound as a media player on the session bus, and offers
// no setting against it: the desktop would list the test tone beside the tray icon. The web
// process starts with the guard preloaded, which leaves that one bus name unowned. A preload the
// user chose is left as it is; programs the host opens start without ours.
void keep_media_player_out(const std::function<void(std::string)>& note) {
  constexpr const char* kPreload = "LD_PRELOAD";
  if (g_getenv(kPreload) != nullptr) return;
  const std::string guard = engine_file(kNoMediaPlayer);
  if (guard.empty()) return;
  g_setenv(kPreload, guard.c_str(), TRUE);
  if (note) note(kPreload);
}

// Set before the web engine starts, while this is the only thread. With software painting the
// DMA-BUF renderer only costs memory; the engine's memory pressure monitor wakes on a timer, which
// is most of an idle tray program's cost. The page's script runs in the web process's interpreter:
// a small page that mostly waits gains nothing from compiled code, and the compilers' memory and
// their background work stay with the process while it hides in the tray. A value the user set is
// left as it is.
void tune_web_engine(const std::function<void(std::string)>& note) {
  // This process runs no page script: its script engine only carries the bridge's message texts.
  jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
  const std::pair<const char*, const char*> tuning[] = {
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
      {"JSC_useJIT", "0"},
  };
  for (const auto& [name, value] : tuning) {
    if (g_getenv(name) != nullptr) continue;
    g_setenv(name, value, TRUE);
    if (note) note(name);
  }
  keep_gl_driver_out(note);
  keep_media_player_out(note);
}

// The first GTK program on an X display asks GLX which visuals suit GL, which loads the GL driver
// as well, and leaves the answer on the display for the programs after it. This one never draws
// with GL, so GDK is told so while it opens the display; a choice the user made is kept, and so is
// the setting when the web process is to start with it (above).
bool open_display_without_gl() {
  const bool chosen = g_getenv("GDK_GL") != nullptr;
  if (!chosen) g_setenv("GDK_GL", "disable", TRUE);
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (!chosen) g_unsetenv("GDK_GL");
  return opened;
}

void on_activate(GApplication*, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  if (!shell->activated) {  // this copy's own launch: the window stays hidden, unless toggled
    shell->activated = true;
    shell->launched();
    return;
  }
  shell->later_launch(false);
}

void on_toggle_action(GSimpleAction*, GVariant*, gpointer data) {
  static_cast<GtkShell*>(data)->later_launch(true);
}

void on_quit_action(GSimpleAction*, GVariant*, gpointer data) {
  static_cast<GtkShell*>(data)->quit();
}

// Asks a running copy, if there is one, to run `action`; false when this is the only copy. A plain
// GApplication asks, so that the shell's own one registers in full when this copy goes on.
bool hand_to_running_copy(const std::string& app_id, const char* action) {
  GApplication* probe = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  const bool remote =
      g_application_register(probe, nullptr, nullptr) && g_application_get_is_remote(probe);
  if (remote) {
    g_action_group_activate_action(G_ACTION_GROUP(probe), action, nullptr);
    if (GDBusConnection* bus = g_application_get_dbus_connection(probe)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }
  g_object_unref(probe);  // releases the name when this copy held it
  return remote;
}

GtkShell::GtkShell(const AppIdentity& identity) : Shell(identity) {
  g_set_prgname("onvela");
  g_set_application_name(std::string(identity.name).c_str());
  app = gtk_application_new(std::string(identity.id).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), this);
  // Exported on the bus with the application, so a second copy can ask for it.
  GSimpleAction* toggle = g_simple_action_new("toggle", nullptr);
  g_signal_connect(toggle, "activate", G_CALLBACK(on_toggle_action), this);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(toggle));
  g_object_unref(toggle);
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit_action), this);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  g_object_unref(quit);
}

GtkShell::~GtkShell() {
  window.reset();
  if (context != nullptr) g_object_unref(context);
  g_object_unref(app);
}

Status GtkShell::run_impl(const AppConfig& app_config) {
  // A copy asked to end another one never starts itself; the bus reaches the other without a
  // display.
  if (quit_requested()) {
    hand_to_running_copy(app_id(), "quit");
    return ok_status();
  }
  tune_web_engine([this](std::string name) { engine_variable_set(name); });
  // GtkApplication would exit on its own without a display; fail here with a readable text.
  if (!open_display_without_gl()) return Error{"cannot open display"};
  config = &app_config;
  // Another copy runs: hand it the toggle and end, as a plain second launch does.
  if (toggle_requested() && hand_to_running_copy(app_id(), "toggle")) return ok_status();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_stop_signal, app);
  // No arguments reach GApplication: the program reads the one it knows itself.
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  gtk::end_page_process(view);
  window.reset();
  view = nullptr;
  if (failure) return Error{*failure};
  if (status != 0) return Error{"the application ended with status " + std::to_string(status)};
  return ok_status();
}

Desktop GtkShell::desktop_impl() {
  Desktop d;
  d.display = gtk::display_kind();
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
  d.bus = bus;
  if (bus != nullptr) {
    d.bus_name_owned = [bus](std::string_view name) { return gtk::bus_name_owned(bus, name); };
  }
  d.window = window ? window->widget() : nullptr;
  return d;
}

void GtkShell::emit_impl(std::string_view event, const nlohmann::json& payload) {
  if (window && window->waking()) {
    held_events.emplace_back(event, payload);
    return;
  }
  gtk::send_host_event(view, event, payload);
}

void GtkShell::schedule_impl(int delay_ms, std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms),
      [](gpointer p) {
        (*static_cast<std::function<void()>*>(p))();
        return gboolean(G_SOURCE_REMOVE);
      },
      owned, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace

std::unique_ptr<Shell> make_shell(const AppIdentity& identity) {
  return std::make_unique<GtkShell>(identity);
}

}  // namespace onvela
