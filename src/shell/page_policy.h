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

}  // namespace onvela
