#include "shell/gtk/sound_server_gtk.h"

#include <gio/gio.h>
#include <pulse/context.h>
#include <pulse/glib-mainloop.h>

#include <string>
#include <utility>

namespace onvela::gtk {
namespace {

// The servers start one after another (PipeWire, its session manager, the PulseAudio server):
// the notice waits until their signs have been quiet this long.
constexpr guint kSettleMs = 1500;

// After its server went away, the PulseAudio connection is tried again this often, this many times
// (a server restarted by systemd comes back on the first try: its socket never went away).
constexpr guint kReconnectMs = 1000;
constexpr int kReconnects = 120;

struct SoundServerWatch {
  std::function<void()> restarted;
  GFileMonitor* runtime = nullptr;  // the runtime folder, for pipewire-0 and pulse/
  GFileMonitor* pulse = nullptr;    // pulse/, for native
  guint settle = 0;
  // A connection to the PulseAudio server (PipeWire's, on most desktops), which ends when the
  // server does, also where its socket stays in place because systemd holds it.
  pa_glib_mainloop* loop = nullptr;
  pa_context* server = nullptr;
  bool connected = false;
  bool lost = false;  // connected once, then the server went away
  int reconnects = 0;
  guint reconnect = 0;
};

void note_server_back(SoundServerWatch* watch) {
  if (watch->settle != 0) g_source_remove(watch->settle);
  watch->settle = g_timeout_add(
      kSettleMs,
      [](gpointer data) {
        auto* w = static_cast<SoundServerWatch*>(data);
        w->settle = 0;
        if (w->restarted) w->restarted();
        return gboolean(G_SOURCE_REMOVE);
      },
      watch);
}

void connect_to_server(SoundServerWatch* watch);

// Lets the connection go; a server that went away is looked for again a moment later.
gboolean drop_connection(gpointer data) {
  auto* watch = static_cast<SoundServerWatch*>(data);
  if (watch->server != nullptr) {
    pa_context_set_state_callback(watch->server, nullptr, nullptr);
    pa_context_unref(watch->server);
    watch->server = nullptr;
  }
  if (watch->lost && watch->reconnects-- > 0 && watch->reconnect == 0) {
    watch->reconnect = g_timeout_add(
        kReconnectMs,
        [](gpointer d) {
          auto* again = static_cast<SoundServerWatch*>(d);
          again->reconnect = 0;
          connect_to_server(again);
          return gboolean(G_SOURCE_REMOVE);
        },
        watch);
  }
  return G_SOURCE_REMOVE;
}

void on_server_state(pa_context* context, void* data) {
  auto* watch = static_cast<SoundServerWatch*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      watch->connected = true;
      watch->reconnects = kReconnects;
      if (std::exchange(watch->lost, false)) note_server_back(watch);
      return;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      if (std::exchange(watch->connected, false)) watch->lost = true;
      g_idle_add(drop_connection, watch);  // not from within the context's own callback
      return;
    default:
      return;
  }
}

void connect_to_server(SoundServerWatch* watch) {
  if (watch->server != nullptr) return;
  watch->server =
      pa_context_new(pa_glib_mainloop_get_api(watch->loop), "Onvela sound server watch");
  if (watch->server == nullptr) return;
  pa_context_set_state_callback(watch->server, on_server_state, watch);
  // Never starts a server of its own; a missing one is the same as a refused connection.
  if (pa_context_connect(watch->server, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    drop_connection(watch);
  }
}

void on_pulse_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
  if (event != G_FILE_MONITOR_EVENT_CREATED) return;
  char* name = g_file_get_basename(file);
  const bool socket = g_strcmp0(name, "native") == 0;
  g_free(name);
  if (socket) note_server_back(static_cast<SoundServerWatch*>(data));
}

void watch_pulse_folder(SoundServerWatch* watch, GFile* folder) {
  if (watch->pulse != nullptr) return;
  watch->pulse = g_file_monitor_directory(folder, G_FILE_MONITOR_NONE, nullptr, nullptr);
  if (watch->pulse != nullptr) {
    g_signal_connect(watch->pulse, "changed", G_CALLBACK(on_pulse_changed), watch);
  }
}

// A folder that comes while the host runs may hold its socket before its watch is in place.
void watch_new_pulse_folder(SoundServerWatch* watch, GFile* folder) {
  watch_pulse_folder(watch, folder);
  GFile* socket = g_file_get_child(folder, "native");
  if (g_file_query_exists(socket, nullptr)) note_server_back(watch);
  g_object_unref(socket);
}

void on_runtime_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                        gpointer data) {
  auto* watch = static_cast<SoundServerWatch*>(data);
  char* name = g_file_get_basename(file);
  const std::string entry = name != nullptr ? name : "";
  g_free(name);
  if (entry == "pulse") {
    // A folder made after the host started (a PulseAudio server's first start) is watched from
    // then on; one that goes takes its watch along.
    if (event == G_FILE_MONITOR_EVENT_CREATED) watch_new_pulse_folder(watch, file);
    if (event == G_FILE_MONITOR_EVENT_DELETED && watch->pulse != nullptr) {
      g_object_unref(watch->pulse);
      watch->pulse = nullptr;
    }
    return;
  }
  if (entry == "pipewire-0" && event == G_FILE_MONITOR_EVENT_CREATED) note_server_back(watch);
}

}  // namespace

void watch_sound_server(const std::string& runtime_dir, std::function<void()> restarted) {
  auto* watch = new SoundServerWatch{std::move(restarted)};  // lives as long as the process
  GFile* runtime = g_file_new_for_path(runtime_dir.c_str());
  watch->runtime = g_file_monitor_directory(runtime, G_FILE_MONITOR_NONE, nullptr, nullptr);
  if (watch->runtime != nullptr) {
    g_signal_connect(watch->runtime, "changed", G_CALLBACK(on_runtime_changed), watch);
  }
  GFile* pulse = g_file_get_child(runtime, "pulse");
  if (g_file_query_file_type(pulse, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
    watch_pulse_folder(watch, pulse);
  }
  g_object_unref(pulse);
  g_object_unref(runtime);
  watch->loop = pa_glib_mainloop_new(nullptr);
  if (watch->loop != nullptr) connect_to_server(watch);
}

}  // namespace onvela::gtk
