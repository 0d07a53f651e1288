// The global hotkey through org.freedesktop.portal.GlobalShortcuts; the calls, their Responses and
// the signals go through DesktopPortal (portal_request_linux.cpp).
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

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "hotkey/portal_request_linux.h"

namespace onvela {
namespace {

constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";
constexpr char kShortcutId[] = "onvela-show";
constexpr char kShortcutDescription[] = "Show Onvela and run a check";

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

class PortalHotkey final : public HotkeyPort {
 public:
  PortalHotkey(GDBusConnection* bus, std::function<void()> on_press, HotkeyFallback fallback)
      : portal_(bus), on_press_(std::move(on_press)), make_fallback_(std::move(fallback)) {
    portal_.subscribe(kShortcutsInterface, "Activated", kPortalPath,
                      [this](const char*, GVariant* parameters) { activated(parameters); });
    portal_.subscribe(kSessionInterface, "Closed", nullptr,
                      [this](const char* path, GVariant*) { session_closed(path); });
    portal_.register_app(kIdentity.id, [this] {
      app_registered_ = true;
      create_when_quiet();
    });
  }

  ~PortalHotkey() override {
    wanted_.reset();  // nobody is left to hear an answer
    unregister_all();
    fallback_.reset();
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
    portal_.call(path.c_str(), kSessionInterface, "Close", nullptr, [this](const GError*) {
      --busy_;
      create_when_quiet();
    });
  }

  // Calls `method` of GlobalShortcuts; returns the request's id.
  unsigned send_request(const char* method,
                        const std::function<GVariant*(const std::string& token)>& args,
                        DesktopPortal::Response on_response, DesktopPortal::Failure on_failure) {
    return portal_.request(kShortcutsInterface, method, args, std::move(on_response),
                           std::move(on_failure));
  }

  void activated(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* shortcut_id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &shortcut_id, nullptr, nullptr);
    if (!bound_ || session_ != session || std::string_view(shortcut_id) != kShortcutId) return;
    if (on_press_) on_press_();
  }

  void session_closed(const char* path) {
    if (session_.empty() || session_ != path) return;
    // The desktop ended the session: its shortcut is gone, the next hotkey opens a new one.
    session_.clear();
    bound_ = false;
    state_ = SessionState::kNone;
  }

  DesktopPortal portal_;  // first, so it goes last: nothing of ours runs once it is gone
  std::function<void()> on_press_;
  HotkeyFallback make_fallback_;
  std::unique_ptr<HotkeyPort> fallback_;  // the key grab, once the portal has failed
  bool app_registered_ = false;

  SessionState state_ = SessionState::kNone;
  std::string session_;  // the open session's object path
  bool bound_ = false;   // the session holds our shortcut: presses count
  std::optional<Wanted> wanted_;
  unsigned current_ = 0;  // the request whose answer counts; 0 for none
  int busy_ = 0;          // sessions being created or closed; a new one waits for none
};

}  // namespace

bool portal_available(const Desktop& desktop) {
  const std::optional<guint32> version = portal_interface_version(desktop, kShortcutsInterface);
  return version && *version >= 1;
}

std::unique_ptr<HotkeyPort> make_portal_hotkey(const Desktop& desktop,
                                               std::function<void()> on_press,
                                               HotkeyFallback fallback) {
  return std::make_unique<PortalHotkey>(static_cast<GDBusConnection*>(desktop.bus),
                                        std::move(on_press), std::move(fallback));
}

}  // namespace onvela
