#pragma once
// What every shell decides the same way about its page, whatever the web engine: which addresses
// are the app's own, which permissions the page gets, how a call the page posts is answered, and
// the script that gives the page its client. Portable; the shells only translate their engine's
// types into these.
#include <functional>
#include <string>
#include <string_view>

#include "bridge/args.h"
#include "shell/reload_budget.h"
#include "shell/shell.h"

namespace onvela {

// Whether `uri` lies in `origin` (scheme and host, no trailing '/'): the origin itself, or the
// origin followed by a path, a query or a fragment. A host that merely starts with ours
// ("https://onvela.app.local.evil") is someone else's.
bool is_own_origin(std::string_view uri, std::string_view origin);
// The same for a URI as an engine hands it over, where null stands for none (never ours).
inline bool is_own_origin(const char* uri, std::string_view origin) {
  return uri != nullptr && is_own_origin(std::string_view(uri), origin);
}

// The address of the page's file `path` (no leading '/') under `origin`.
std::string page_address(std::string_view origin, std::string_view path);

// The permissions a page may ask the engine for, as far as the policy tells them apart.
enum class PagePermission { camera, microphone, device_info, other };

// Camera, microphone and device labels for the app's own page only; nothing else for anyone.
bool permission_allowed(PagePermission kind, std::string_view uri, std::string_view origin);

// How often a page whose web process ended is loaded again: three times a minute at most.
ReloadBudget page_reload_budget();

// One message text the page posted from `source`: the call it holds runs through `handler` when
// `source` is the app's own origin, and is refused unrun otherwise (and when there is no handler);
// text that is no call is answered with why. `reply_for` makes the reply for the call's id, which
// is called once, maybe later and from another thread.
using ReplyFor = std::function<CommandReply(const Json& id)>;
void handle_page_message(std::string_view text, std::string_view source, std::string_view origin,
                         const CommandHandler* handler, const ReplyFor& reply_for);

// The script run before any of the page's own: the page's client over a transport whose
// `post_expression` evaluates to a function posting one text to the host. `on_deliver`, when
// given, is a statement run afterwards with `deliver` (the client's reply function) in scope, for
// transports whose replies arrive as events.
std::string bridge_script(std::string_view post_expression, std::string_view on_deliver = {});

// The system the page runs on, in words a person reads (the page puts them in the report it
// copies).
struct PageEnv {
  std::string os;       // e.g. "Debian GNU/Linux 12 (bookworm)", "Windows 10.0.22631"
  std::string desktop;  // e.g. "KDE (Wayland)"; empty where there is no choice of desktop
};

// A statement giving the page `window.__onvela_env` = {os, desktop}, read-only. The texts come
// from files and variables outside our control, so they travel as JSON string literals only.
std::string page_env_script(const PageEnv& env);

// PRETTY_NAME of an os-release file's text (quotes and escapes undone), else NAME, else empty.
std::string os_release_name(std::string_view os_release);

// The desktop as $XDG_CURRENT_DESKTOP names it ("ubuntu:GNOME" → "ubuntu/GNOME"), with the
// session kind after it: "GNOME (Wayland)". Either may be empty.
std::string desktop_words(std::string_view current_desktop, std::string_view session_kind);

}  // namespace onvela
