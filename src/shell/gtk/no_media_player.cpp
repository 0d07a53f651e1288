// Preloaded into the web engine's processes: keeps the page off the desktop's list of media
// players. WebKitGTK publishes every page that plays sound as an MPRIS player, owning
// `org.mpris.MediaPlayer2.<app id>.Sandboxed.instance-N` on the session bus; the desktop then shows
// a "Media Player" beside the tray icon (moving the icon) or a media control in its calendar menu,
// for a test tone of one second. The engine has no setting for it, so the one call that makes the
// player visible, owning its bus name, is answered here without asking the bus. The player's
// objects stay on the engine's own connection, where no desktop looks for them; every other name
// is owned as usual.
#include <dlfcn.h>
#include <gio/gio.h>
#include <pthread.h>

#include <cstring>

namespace {

constexpr char kPlayerPrefix[] = "org.mpris.MediaPlayer2.";

bool is_player(const gchar* name) {
  return name != nullptr && std::strncmp(name, kPlayerPrefix, sizeof kPlayerPrefix - 1) == 0;
}

// A name left unowned still gets an id, so that its owner can give it back as usual; the ids are
// far above the ones GIO counts up from 1. What the owner asked to be freed is freed then.
constexpr guint kFirstUnowned = 0x40000000u;
struct Unowned {
  guint id = 0;
  gpointer data = nullptr;
  GDestroyNotify free_data = nullptr;
};
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
guint g_next = kFirstUnowned;
Unowned g_unowned[16];

guint leave_unowned(gpointer data, GDestroyNotify free_data) {
  pthread_mutex_lock(&g_lock);
  const guint id = g_next++;
  Unowned* kept = nullptr;
  for (Unowned& slot : g_unowned) {
    if (free_data != nullptr && kept == nullptr && slot.id == 0) kept = &slot;
  }
  if (kept != nullptr) *kept = {id, data, free_data};
  pthread_mutex_unlock(&g_lock);
  // No room to keep it: nothing calls back with it anyway.
  if (free_data != nullptr && kept == nullptr) free_data(data);
  return id;
}

Unowned given_back(guint id) {
  Unowned found;
  pthread_mutex_lock(&g_lock);
  for (Unowned& slot : g_unowned) {
    if (slot.id == id) {
      found = slot;
      slot = {};
    }
  }
  pthread_mutex_unlock(&g_lock);
  return found;
}

// GIO's own function of that name. Looked up at each call (they are rare), so that this library
// needs no run-time support of the language's.
template <typename Fn>
Fn next_in_line(const char* symbol) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) guint g_bus_own_name_on_connection(
    GDBusConnection* connection, const gchar* name, GBusNameOwnerFlags flags,
    GBusNameAcquiredCallback acquired, GBusNameLostCallback lost, gpointer data,
    GDestroyNotify free_data) {
  if (is_player(name)) return leave_unowned(data, free_data);
  const auto real =
      next_in_line<decltype(&g_bus_own_name_on_connection)>("g_bus_own_name_on_connection");
  return real(connection, name, flags, acquired, lost, data, free_data);
}

__attribute__((visibility("default"))) guint g_bus_own_name(
    GBusType bus, const gchar* name, GBusNameOwnerFlags flags, GBusAcquiredCallback bus_acquired,
    GBusNameAcquiredCallback acquired, GBusNameLostCallback lost, gpointer data,
    GDestroyNotify free_data) {
  if (is_player(name)) return leave_unowned(data, free_data);
  const auto real = next_in_line<decltype(&g_bus_own_name)>("g_bus_own_name");
  return real(bus, name, flags, bus_acquired, acquired, lost, data, free_data);
}

__attribute__((visibility("default"))) void g_bus_unown_name(guint id) {
  if (id >= kFirstUnowned) {
    const Unowned back = given_back(id);
    if (back.free_data != nullptr) back.free_data(back.data);
    return;
  }
  const auto real = next_in_line<decltype(&g_bus_unown_name)>("g_bus_unown_name");
  real(id);
}

}  // extern "C"
