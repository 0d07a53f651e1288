// The global hotkey through org.freedesktop.portal.GlobalShortcuts, over plain GDBus on the UI
// thread's main loop. The portal answers through Request objects: a call returns at once and the
// outcome comes later as a Response signal, perhaps after the desktop has asked the user.
//
// One session holds our one shortcut. The portal has no call that removes a shortcut, so removing
// the hotkey closes the session (the portal drops everything bound in it) and the next hotkey
// opens a new one. Signals are taken only from the portal's name and, for presses, only for the
// current session and our shortcut id, so a closed session's binding can never show the window.
//
// The shortcut is offered in CreateSession itself, and ListShortcuts asks what the session holds
// before anything is bound: KDE Plasma registers shortcuts only from CreateSession and answers
// BindShortcuts by opening System Settings, so a desktop that bound it there is never asked again.
// Only a session without our shortcut goes on to BindShortcuts. The session token is made from the
// trigger: Plasma names its shortcut component after it, so each hotkey keeps one component
// across restarts, and a changed hotkey is a new component bound to the new keys.
#include "hotkey/portal_linux.h"

#include <gio/gio.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"

namespace onvela {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";
constexpr char kRegistryInterface[] = "org.freedesktop.host.portal.Registry";
constexpr char kShortcutId[] = "onvela-show";
constexpr char kShortcutDescription[] = "Show Onvela and run a check";

// Response codes of org.freedesktop.portal.Request.
constexpr guint32 kAnswerSuccess = 0;
constexpr guint32 kAnswerCancelled = 1;

// Tokens name Request objects; they need only be unique on this connection.
std::string next_token(const char* kind) {
  static unsigned counter = 0;
  return std::string("onvela_") + kind + std::to_string(++counter);
}

// The session's token for a trigger: letters and digits kept, anything else as _XX (hex), so two
// triggers never share a token and the token is a valid object path element.
std::string session_token(std::string_view trigger) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token = "onvela_";
  for (const char c : trigger) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) {
      token += c;
    } else {
      token += '_';
      token += kHex[byte >> 4];
      token += kHex[byte & 15];
    }
  }
  return token;
}

// The options of a call that answers through a Request: only the Request's token.
GVariant* token_options(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&options);
}

// Our one shortcut as CreateSession and BindShortcuts take it (a(sa{sv})).
GVariant* shortcut_list(const std::string& trigger) {
  GVariantBuilder shortcut;
  g_variant_builder_init(&shortcut, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&shortcut, "{sv}", "description",
                        g_variant_new_string(kShortcutDescription));
  g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                        g_variant_new_string(trigger.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &shortcut);
  return g_variant_builder_end(&shortcuts);
}

// Our shortcut's trigger in a portal answer's "shortcuts": none when the answer does not hold
// our shortcut, "" when it holds it without a trigger description.
std::optional<std::string> trigger_in(GVariant* results) {
  std::optional<std::string> trigger;
  GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  if (list == nullptr) return trigger;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const char* shortcut_id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &shortcut_id, &properties)) {
    if (std::string_view(shortcut_id) == kShortcutId) {
      const char* description = nullptr;
      trigger = g_variant_lookup(properties, "trigger_description", "&s", &description)
                    ? description
                    : "";
    }
    g_variant_unref(properties);
  }
  g_variant_unref(list);
  return trigger;
}

// Where the portal puts the Request for `token`: known before the call, so the Response can be
// subscribed to first and cannot be missed.
std::string predicted_request_path(GDBusConnection* bus, const std::string& token) {
  const char* unique = g_dbus_connection_get_unique_name(bus);
  std::string sender = unique != nullptr ? unique : "";
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

class PortalHotkey final : public HotkeyPort {
 public:
  PortalHotkey(GDBusConnection* bus, std::function<void()> on_press, HotkeyFallback fallback)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        cancel_(g_cancellable_new()),
        on_press_(std::move(on_press)),
        make_fallback_(std::move(fallback)) {
    activated_ = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kShortcutsInterface, "Activated", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalHotkey::activated, this, nullptr);
    closed_ = g_dbus_connection_signal_subscribe(bus_, kPortalName, kSessionInterface, "Closed",
                                                 nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                 &PortalHotkey::session_closed, this, nullptr);
    register_app();
  }

  ~PortalHotkey() override {
    wanted_.reset();  // nobody is left to hear an answer
    unregister_all();
    fallback_.reset();
    g_cancellable_cancel(cancel_);
    for (auto& [id, request] : requests_)
      g_dbus_connection_signal_unsubscribe(bus_, request.signal);
    g_dbus_connection_signal_unsubscribe(bus_, activated_);
    g_dbus_connection_signal_unsubscribe(bus_, closed_);
    g_object_unref(cancel_);
    g_object_unref(bus_);
  }
  PortalHotkey(const PortalHotkey&) = delete;
  PortalHotkey& operator=(const PortalHotkey&) = delete;

  void unregister_all() override {
    if (fallback_) return fallback_->unregister_all();
    replaced();
    current_ = 0;  // whatever is in flight no longer counts
    bound_ = false;
    if (!session_.empty()) close_session(session_);
    session_.clear();
    state_ = SessionState::kNone;
  }

  void register_hotkey(const Accelerator& accelerator, std::string_view text,
                       std::function<void(Status)> done) override {
    if (fallback_) return fallback_->register_hotkey(accelerator, text, std::move(done));
    replaced();
    wanted_ = Wanted{accelerator, portal_trigger(accelerator), std::string(text), std::move(done)};
    switch (state_) {
      case SessionState::kOpen:
        list();
        break;
      case SessionState::kCreating:
        break;  // looked at once the session is there
      case SessionState::kNone:
        state_ = SessionState::kCreating;
        create_when_quiet();
        break;
    }
  }

 private:
  enum class SessionState { kNone, kCreating, kOpen };

  // The register_hotkey call still waiting for the portal.
  struct Wanted {
    Accelerator accelerator;
    std::string trigger;
    std::string text;
    std::function<void(Status)> done;
  };

  // A call whose answer comes as a Response signal on `path`.
  struct Request {
    std::string path;
    guint signal = 0;
    std::function<void(guint32 code, GVariant* results)> on_response;
    std::function<void(const std::string& why)> on_failure;  // the call itself failed
  };

  // What a signal or call callback needs to find its Request again, which may be gone by then.
  struct RequestKey {
    PortalHotkey* self;
    unsigned id;
  };

  void finish(Status status) {
    if (!wanted_) return;
    auto done = std::move(wanted_->done);
    wanted_.reset();
    if (done) done(std::move(status));
  }

  // A newer request (or none) takes the place of the one still waiting.
  void replaced() {
    if (wanted_) finish(hotkey_refusal(wanted_->text, HotkeyRefusal::kReplaced));
  }

  // Newer portals know a host program only by the app id it registers before its first call;
  // older ones have no such method, which is as good as success.
  void register_app() {
    const std::string app_id(kIdentity.id);
    g_dbus_connection_call(
        bus_, kPortalName, kPortalPath, kRegistryInterface, "Register",
        g_variant_new("(s@a{sv})", app_id.c_str(),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) g_variant_unref(reply);
          if (error != nullptr) {
            const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            const bool unknown =
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
            if (!gone && !unknown) {
              std::fprintf(stderr, "onvela: the desktop portal did not take the app id: %s\n",
                           error->message);
            }
            g_error_free(error);
            if (gone) return;
          }
          auto* self = static_cast<PortalHotkey*>(data);
          self->app_registered_ = true;
          self->create_when_quiet();
        },
        this);
  }

  // A new session reuses the token of one that may still be closing or being created, so it is
  // asked for only once the portal has let go of every earlier one.
  void create_when_quiet() {
    if (state_ == SessionState::kCreating && current_ == 0 && app_registered_ && busy_ == 0 &&
        wanted_) {
      create_session();
    }
  }

  void create_session() {
    const std::string trigger = wanted_->trigger;
    ++busy_;
    current_ = send_request(
        "CreateSession",
        [&](const std::string& token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&options, "{sv}", "handle_token",
                                g_variant_new_string(token.c_str()));
          g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                g_variant_new_string(session_token(trigger).c_str()));
          g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(trigger));
          return g_variant_new("(a{sv})", &options);
        },
        [this](unsigned id, guint32 code, GVariant* results) {
          --busy_;
          session_created(id, code, results);
          create_when_quiet();
        },
        [this](unsigned id, const std::string& why) {
          --busy_;
          if (id == current_) {
            current_ = 0;
            state_ = SessionState::kNone;
            portal_broken(why);
          }
          create_when_quiet();
        });
  }

  void session_created(unsigned id, guint32 code, GVariant* results) {
    // The handle is a string in the interface's first version and an object path in some others.
    std::string handle;
    if (code == kAnswerSuccess) {
      const char* text = nullptr;
      if (g_variant_lookup(results, "session_handle", "&s", &text) ||
          g_variant_lookup(results, "session_handle", "&o", &text)) {
        if (g_variant_is_object_path(text)) handle = text;
      }
    }
    if (id != current_) {
      if (!handle.empty()) close_session(handle);  // asked for before the hotkey was removed
      return;
    }
    current_ = 0;
    if (handle.empty()) {
      state_ = SessionState::kNone;
      return portal_broken(code == kAnswerSuccess ? "it gave no session" : "it refused a session");
    }
    session_ = handle;
    state_ = SessionState::kOpen;
    if (wanted_) list();
  }

  // What the session holds already: the desktop may have bound our shortcut from CreateSession.
  void list() {
    current_ = send_request(
        "ListShortcuts",
        [&](const std::string& token) {
          return g_variant_new("(o@a{sv})", session_.c_str(), token_options(token));
        },
        [this](unsigned id, guint32 code, GVariant* results) { listed(id, code, results); },
        [this](unsigned id, const std::string&) {
          // A portal that cannot list is asked to bind, as before listing existed.
          if (id != current_ || !wanted_) return;
          current_ = 0;
          bind();
        });
  }

  void listed(unsigned id, guint32 code, GVariant* results) {
    if (id != current_ || !wanted_) return;
    current_ = 0;
    const std::optional<std::string> trigger =
        code == kAnswerSuccess ? trigger_in(results) : std::nullopt;
    if (!trigger) return bind();
    // Held without keys: the desktop could not give it the combination.
    if (trigger->empty())
      return refused("the desktop gave it no keys; another program may hold it");
    accept(*trigger);
  }

  void bind() {
    const std::string trigger = wanted_->trigger;
    current_ = send_request(
        "BindShortcuts",
        [&](const std::string& token) {
          return g_variant_new("(o@a(sa{sv})s@a{sv})", session_.c_str(), shortcut_list(trigger), "",
                               token_options(token));
        },
        [this](unsigned id, guint32 code, GVariant* results) { bound(id, code, results); },
        [this](unsigned id, const std::string& why) {
          if (id != current_) return;
          current_ = 0;
          portal_broken(why);
        });
  }

  void bound(unsigned id, guint32 code, GVariant* results) {
    if (id != current_ || !wanted_) return;
    current_ = 0;
    if (code != kAnswerSuccess) return refused(refusal(code));
    // The desktop may have let the user pick another trigger; that one is the hotkey now.
    const std::optional<std::string> trigger = trigger_in(results);
    if (!trigger) return refused("the desktop did not bind it");
    accept(*trigger);
  }

  void accept(const std::string& trigger) {
    if (!trigger.empty() && trigger != wanted_->trigger) {
      std::fprintf(stderr, "onvela: the desktop bound the hotkey \"%s\" as \"%s\"\n",
                   wanted_->text.c_str(), trigger.c_str());
    }
    bound_ = true;
    finish(ok_status());
  }

  static std::string refusal(guint32 code) {
    return code == kAnswerCancelled ? "the request was cancelled" : "the desktop refused it";
  }

  // The desktop answered and did not bind the hotkey: the page hears why, the log says what the
  // user can do instead.
  void refused(const std::string& why) {
    if (!wanted_) return;
    std::fprintf(stderr,
                 "onvela: the desktop did not bind the hotkey \"%s\" (%s); bind `onvela --toggle` "
                 "to a desktop shortcut instead\n",
                 wanted_->text.c_str(), why.c_str());
    finish(hotkey_refusal(wanted_->text, why));
  }

  // The portal itself failed (its backend lacks the interface, say). Where the X11 key grab
  // works, it takes over for good; elsewhere the hotkey is refused.
  void portal_broken(const std::string& why) {
    if (!wanted_) return;
    if (!make_fallback_) return refused("the desktop portal failed: " + why);
    std::fprintf(stderr,
                 "onvela: the desktop portal cannot bind the hotkey (%s); using the X11 key "
                 "grab instead\n",
                 why.c_str());
    Wanted wanted = std::move(*wanted_);
    wanted_.reset();
    unregister_all();
    fallback_ = make_fallback_();
    fallback_->register_hotkey(wanted.accelerator, wanted.text, std::move(wanted.done));
  }

  void close_session(const std::string& path) {
    // Only the next session waits for this: the shortcuts are gone once it is closed.
    ++busy_;
    g_dbus_connection_call(
        bus_, kPortalName, path.c_str(), kSessionInterface, "Close", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) g_variant_unref(reply);
          const bool gone =
              error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          if (error != nullptr) g_error_free(error);
          if (gone) return;
          auto* self = static_cast<PortalHotkey*>(data);
          --self->busy_;
          self->create_when_quiet();
        },
        this);
  }

  // Calls `method` with the arguments `args(token)` builds and waits for its Response; returns the
  // request's id.
  template <class Args>
  unsigned send_request(const char* method, Args args,
                        std::function<void(unsigned, guint32, GVariant*)> on_response,
                        std::function<void(unsigned, const std::string&)> on_failure) {
    const unsigned id = ++last_id_;
    const std::string token = next_token("request");
    Request& request = requests_[id];
    request.on_response = [id, f = std::move(on_response)](guint32 code, GVariant* results) {
      f(id, code, results);
    };
    request.on_failure = [id, f = std::move(on_failure)](const std::string& why) { f(id, why); };
    watch(id, predicted_request_path(bus_, token));
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcutsInterface, method, args(token),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
                           &PortalHotkey::request_sent, new RequestKey{this, id});
    return id;
  }

  void watch(unsigned id, const std::string& path) {
    Request& request = requests_.at(id);
    if (request.signal != 0) g_dbus_connection_signal_unsubscribe(bus_, request.signal);
    request.path = path;
    request.signal = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalHotkey::responded, new RequestKey{this, id},
        [](gpointer key) { delete static_cast<RequestKey*>(key); });
  }

  // Takes the request out of the table: it is answered once.
  std::optional<Request> take(unsigned id) {
    const auto it = requests_.find(id);
    if (it == requests_.end()) return std::nullopt;
    Request request = std::move(it->second);
    requests_.erase(it);
    g_dbus_connection_signal_unsubscribe(bus_, request.signal);
    return request;
  }

  static void request_sent(GObject* source, GAsyncResult* result, gpointer data) {
    const RequestKey key = *static_cast<RequestKey*>(data);
    delete static_cast<RequestKey*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      const std::string why = error->message;
      g_error_free(error);
      if (gone) return;  // the port is being destroyed
      if (auto request = key.self->take(key.id)) request->on_failure(why);
      return;
    }
    // Older portals may put the Request elsewhere than predicted; follow it there.
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    if (key.self->requests_.contains(key.id) && key.self->requests_.at(key.id).path != path) {
      key.self->watch(key.id, path);
    }
    g_variant_unref(reply);
  }

  static void responded(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
    const RequestKey key = *static_cast<RequestKey*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 0;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    if (auto request = key.self->take(key.id)) request->on_response(code, results);
    g_variant_unref(results);
  }

  static void activated(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalHotkey*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* shortcut_id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &shortcut_id, nullptr, nullptr);
    if (!self->bound_ || self->session_ != session || std::string_view(shortcut_id) != kShortcutId)
      return;
    if (self->on_press_) self->on_press_();
  }

  static void session_closed(GDBusConnection*, const char*, const char* path, const char*,
                             const char*, GVariant*, gpointer data) {
    auto* self = static_cast<PortalHotkey*>(data);
    if (self->session_.empty() || self->session_ != path) return;
    // The desktop ended the session: its shortcut is gone, the next hotkey opens a new one.
    self->session_.clear();
    self->bound_ = false;
    self->state_ = SessionState::kNone;
  }

  GDBusConnection* bus_;
  GCancellable* cancel_;
  std::function<void()> on_press_;
  HotkeyFallback make_fallback_;
  std::unique_ptr<HotkeyPort> fallback_;  // the key grab, once the portal has failed
  guint activated_ = 0;
  guint closed_ = 0;
  bool app_registered_ = false;

  SessionState state_ = SessionState::kNone;
  std::string session_;  // the open session's object path
  bool bound_ = false;   // the session holds our shortcut: presses count
  std::optional<Wanted> wanted_;
  unsigned current_ = 0;  // the request whose answer counts; 0 for none
  int busy_ = 0;          // sessions being created or closed; a new one waits for none
  unsigned last_id_ = 0;
  std::map<unsigned, Request> requests_;
};

}  // namespace

bool portal_available(const Desktop& desktop) {
  auto* bus = static_cast<GDBusConnection*>(desktop.bus);
  if (bus == nullptr) return false;
  // A portal that is not running yet is started by the bus for this call, which takes longer
  // than an answer from a running one.
  const int timeout_ms = desktop.bus_name_owned(kPortalName) ? 1000 : 3000;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    g_error_free(error);
    return false;
  }
  GVariant* version = nullptr;
  g_variant_get(reply, "(v)", &version);
  const bool usable =
      g_variant_is_of_type(version, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(version) >= 1;
  g_variant_unref(version);
  g_variant_unref(reply);
  return usable;
}

std::unique_ptr<HotkeyPort> make_portal_hotkey(const Desktop& desktop,
                                               std::function<void()> on_press,
                                               HotkeyFallback fallback) {
  return std::make_unique<PortalHotkey>(static_cast<GDBusConnection*>(desktop.bus),
                                        std::move(on_press), std::move(fallback));
}

}  // namespace onvela
