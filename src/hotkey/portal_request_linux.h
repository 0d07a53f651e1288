#pragma once
// The desktop portal's D-Bus plumbing (org.freedesktop.portal.Desktop), over plain GDBus on the UI
// thread's main loop: calls that answer through a Request object's Response signal, plain calls,
// signal subscriptions, the host app's registration and an interface's version. What a portal
// interface means stays with its user (portal_linux.cpp for GlobalShortcuts).
#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"

namespace onvela {

inline constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

// Response codes of org.freedesktop.portal.Request.
inline constexpr guint32 kAnswerSuccess = 0;
inline constexpr guint32 kAnswerCancelled = 1;

// The options of a call that answers through a Request: only the Request's token.
GVariant* token_options(const std::string& token);

// The version of the portal's `interface` on the desktop's session bus; none without a bus, a
// portal, or that interface. Asks synchronously, bounded by a few seconds.
std::optional<guint32> portal_interface_version(const Desktop& desktop, const char* interface);

// Nothing handed to it runs once it is destroyed: it cancels its calls and drops its signals.
class DesktopPortal {
 public:
  // `id` is what request() returned.
  using Response = std::function<void(unsigned id, guint32 code, GVariant* results)>;
  using Failure = std::function<void(unsigned id, const std::string& why)>;  // the call failed
  using Signal = std::function<void(const char* path, GVariant* parameters)>;

  explicit DesktopPortal(GDBusConnection* bus);
  ~DesktopPortal();
  DesktopPortal(const DesktopPortal&) = delete;
  DesktopPortal& operator=(const DesktopPortal&) = delete;

  // Calls `method` of `interface` with the arguments `args(token)` builds and waits for its
  // Response; returns the request's id. Each request ends in one of the two callbacks.
  unsigned request(const char* interface, const char* method,
                   const std::function<GVariant*(const std::string& token)>& args,
                   Response on_response, Failure on_failure);

  // A call without a Request: `done` gets its error, null on success.
  void call(const char* path, const char* interface, const char* method, GVariant* parameters,
            std::function<void(const GError* error)> done);

  // `interface`'s signal `member` from the portal's name, on `path` (null: on any path).
  void subscribe(const char* interface, const char* member, const char* path, Signal on_signal);

  // Newer portals know a host program only by the app id it registers before its first call;
  // older ones have no such method, which is as good as success. `done` runs either way.
  void register_app(std::string_view app_id, std::function<void()> done);

 private:
  struct Request {
    std::string path;
    guint signal = 0;
    Response on_response;
    Failure on_failure;
  };
  // What a signal or call callback needs to find its Request again, which may be gone by then.
  struct RequestKey {
    DesktopPortal* self;
    unsigned id;
  };

  void watch(unsigned id, const std::string& path);
  std::optional<Request> take(unsigned id);
  static void request_sent(GObject* source, GAsyncResult* result, gpointer data);
  static void responded(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data);

  GDBusConnection* bus_;
  GCancellable* cancel_;
  std::vector<guint> signals_;
  unsigned last_id_ = 0;
  std::map<unsigned, Request> requests_;
};

}  // namespace onvela
