// The portal answers through Request objects: a call returns at once and the outcome comes later
// as a Response signal, perhaps after the desktop has asked the user.
#include "hotkey/portal_request_linux.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace onvela {
namespace {

// Sends method calls to the portal over GDBus and hands the outcome to the callbacks given with
// them. A request gets an id and a table entry, is subscribed to at its predicted path, and only
// then is sent; the method's reply fails it or corrects its path, and the Response completes it.
// Both endings go through take(), which removes the entry, so a later one finds nothing. GDBus
// callbacks hold a raw pointer to the DesktopPortal, which is why destruction must cancel and
// unsubscribe first.
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kRegistryInterface[] = "org.freedesktop.host.portal.Registry";

// Tokens name Request objects; they need only be unique on this connection.
std::string next_token(const char* kind) {
  // Not synchronised, so requests have to be made from one thread.
  static unsigned counter = 0;
  return std::string("onvela_") + kind + std::to_string(++counter);
}

// Where the portal puts the Request for `token`: known before the call, so the Response can be
// subscribed to first and cannot be missed.
std::string predicted_request_path(GDBusConnection* bus, const std::string& token) {
  const char* unique = g_dbus_connection_get_unique_name(bus);
  std::string sender = unique != nullptr ? unique : "";
  // Sender ":1.42" with token "onvela_request1" gives
  // /org/freedesktop/portal/desktop/request/1_42/onvela_request1; colons and dots are not allowed
  // in an object path.
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

bool cancelled(const GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// Returns a floating reference: the tuple it is packed into takes ownership, and a caller that
// does not pack it must sink and release it.
GVariant* token_options(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&options);
}

std::optional<guint32> portal_interface_version(const Desktop& desktop, const char* interface) {
  auto* bus = static_cast<GDBusConnection*>(desktop.bus);
  if (bus == nullptr) return std::nullopt;
  // A portal that is not running yet is started by the bus for this call, which takes longer
  // than an answer from a running one.
  const int timeout_ms = desktop.bus_name_owned(kPortalName) ? 1000 : 3000;
  GError* error = nullptr;
  // Blocks the calling thread until the answer or the timeout; an error reply, such as one for an
  // unknown interface, also comes back as null with `error` set.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  GVariant* version = nullptr;
  g_variant_get(reply, "(v)", &version);
  std::optional<guint32> out;
  // The property arrives boxed in a variant of any type, and g_variant_get_uint32 accepts only a
  // uint32; another type yields no version.
  if (g_variant_is_of_type(version, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(version);
  g_variant_unref(version);
  g_variant_unref(reply);
  return out;
}

DesktopPortal::DesktopPortal(GDBusConnection* bus)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), cancel_(g_cancellable_new()) {}

DesktopPortal::~DesktopPortal() {
  // Calls still out finish later with the cancelled error, on which their callbacks free their own
  // data and return without touching this object.
  g_cancellable_cancel(cancel_);
  for (auto& [id, request] : requests_) g_dbus_connection_signal_unsubscribe(bus_, request.signal);
  for (const guint signal : signals_) g_dbus_connection_signal_unsubscribe(bus_, signal);
  g_object_unref(cancel_);
  g_object_unref(bus_);
}

unsigned DesktopPortal::request(const char* interface, const char* method,
                                const std::function<GVariant*(const std::string&)>& args,
                                Response on_response, Failure on_failure) {
  const unsigned id = ++last_id_;
  const std::string token = next_token("request");
  // The entry has to exist before watch(), which looks it up by id; map references stay valid
  // while other requests come and go.
  Request& request = requests_[id];
  request.on_response = std::move(on_response);
  request.on_failure = std::move(on_failure);
  watch(id, predicted_request_path(bus_, token));
  // `args` must pass on this same token as the handle token, or the Request will not appear at the
  // path just subscribed to. request_sent frees this key; the subscription has its own.
  g_dbus_connection_call(bus_, kPortalName, kPortalPath, interface, method, args(token),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
                         &DesktopPortal::request_sent, new RequestKey{this, id});
  // Both callbacks come from the main loop, so the caller has the id before either can run.
  return id;
}

void DesktopPortal::call(const char* path, const char* interface, const char* method,
                         GVariant* parameters, std::function<void(const GError*)> done) {
  using Done = std::function<void(const GError*)>;
  g_dbus_connection_call(
      bus_, kPortalName, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      cancel_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the heap copy from here on, so it is freed on the cancelled path too.
        const std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        const bool gone = cancelled(error);  // the portal is being destroyed
        // `error` is freed right after this, so `done` must copy what it wants to keep. Nothing
        // after it touches the portal object, so `done` may destroy it.
        if (!gone && *done) (*done)(error);
        if (error != nullptr) g_error_free(error);
      },
      new Done(std::move(done)));
}

void DesktopPortal::subscribe(const char* interface, const char* member, const char* path,
                              Signal on_signal) {
  // The heap copy of `on_signal` belongs to the subscription, which lasts until the destructor
  // ends it through signals_.
  signals_.push_back(g_dbus_connection_signal_subscribe(
      bus_, kPortalName, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* signal_path, const char*, const char*,
         GVariant* parameters,
         gpointer data) { (*static_cast<Signal*>(data))(signal_path, parameters); },
      new Signal(std::move(on_signal)), [](gpointer data) { delete static_cast<Signal*>(data); }));
}

void DesktopPortal::register_app(std::string_view app_id, std::function<void()> done) {
  // A string_view need not end in a null character, which the "s" format requires.
  const std::string id(app_id);
  call(kPortalPath, kRegistryInterface, "Register",
       g_variant_new("(s@a{sv})", id.c_str(),
                     g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
       [done = std::move(done)](const GError* error) {
         const bool unknown =
             error != nullptr &&
             (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE));
         if (error != nullptr && !unknown) {
           std::fprintf(stderr, "onvela: the desktop portal did not take the app id: %s\n",
                        error->message);
         }
         done();
       });
}

void DesktopPortal::watch(unsigned id, const std::string& path) {
  Request& request = requests_.at(id);
  // Subscription ids are never 0, so 0 marks a request not yet watched. On a move to another path
  // the old subscription goes first, and its deleter frees the old key.
  if (request.signal != 0) g_dbus_connection_signal_unsubscribe(bus_, request.signal);
  request.path = path;
  request.signal = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &DesktopPortal::responded, new RequestKey{this, id},
      [](gpointer key) { delete static_cast<RequestKey*>(key); });
}

// Takes the request out of the table: it is answered once.
std::optional<DesktopPortal::Request> DesktopPortal::take(unsigned id) {
  const auto it = requests_.find(id);
  if (it == requests_.end()) return std::nullopt;
  // Moved out before the erase so the callbacks outlive the entry: they may start another request
  // or destroy the portal while running.
  Request request = std::move(it->second);
  requests_.erase(it);
  g_dbus_connection_signal_unsubscribe(bus_, request.signal);
  return request;
}

void DesktopPortal::request_sent(GObject* source, GAsyncResult* result, gpointer data) {
  const RequestKey key = *static_cast<RequestKey*>(data);
  delete static_cast<RequestKey*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    const bool gone = cancelled(error);
    const std::string why = error->message;
    g_error_free(error);
    // Must come before any use of key.self, which may already be deleted here.
    if (gone) return;  // the portal is being destroyed
    if (auto request = key.self->take(key.id)) request->on_failure(key.id, why);
    return;
  }
  // Older portals may put the Request elsewhere than predicted; follow it there.
  const char* path = nullptr;
  // "&o" borrows the string from `reply`, so `reply` is released only after watch() has copied the
  // path.
  g_variant_get(reply, "(&o)", &path);
  // The Response can overtake this reply; the entry is then gone and there is nothing left to
  // follow.
  if (key.self->requests_.contains(key.id) && key.self->requests_.at(key.id).path != path) {
    key.self->watch(key.id, path);
  }
  g_variant_unref(reply);
}

void DesktopPortal::responded(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GVariant* parameters, gpointer data) {
  // Copied because take() ends the subscription that owns the key.
  const RequestKey key = *static_cast<RequestKey*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  // `results` is only lent to the callback, which must take its own reference to keep it.
  if (auto request = key.self->take(key.id)) request->on_response(key.id, code, results);
  g_variant_unref(results);
}

}  // namespace onvela
