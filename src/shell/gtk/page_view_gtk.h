#pragma once
// The web view that shows the page: app scheme, navigation and permission policy, the page bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <span>
#include <string_view>

#include "embedded/embedded.h"
#include "shell/shell.h"

namespace onvela::gtk {

inline constexpr const char* kScheme = "onvela";
// The page's origin; its files are paths under it.
inline constexpr std::string_view kOrigin = "onvela://app";

// Serves the embedded table under onvela://app/ in `context`; call once before its first view.
void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files);

// A new web view in `context` bridged to `handler` (which must outlive it), loading `page`; not
// yet shown. When its web process ends the page is loaded again, a few times a minute at most;
// each time one line on stderr says why. The page starts offstage (see end_offstage).
GtkWidget* create_page_view(WebKitWebContext* context, const CommandHandler* handler,
                            std::string_view page);

// While offstage the view may be drawn in a stand-in window, where the engine calls the page
// visible: `window.__onvela_offstage` tells the page that its window is still hidden, and pages
// loaded meanwhile start with it. end_offstage clears it just before the view moves into its
// window; when that window is already shown, the page also hears that its visibility changed.
void begin_offstage(GtkWidget* view);
void end_offstage(GtkWidget* view, bool window_shown = false);

// Calls `then` once, when the view's next page load has finished.
void on_next_load(GtkWidget* view, std::function<void()> then);

// Ends the view's web process at once: at exit, so that a process stuck in a script or a media
// pipeline does not outlive the host until the engine's own watchdog; and while the page
// rests. The page is not loaded again by itself then; reload_page brings it back.
void end_page_process(GtkWidget* view);
void reload_page(GtkWidget* view);

// The watchdog: from watch_page_shown until the window is hidden again (`window_shown` says
// which), the page is asked for a trivial answer twice a second. A web process that leaves one
// unanswered for 5 s, or that the engine already calls unresponsive as the window is shown, is
// ended and the page loaded again as after a crash (the same budget; one line on stderr).
void watch_page(GtkWidget* view, std::function<bool()> window_shown);
void watch_page_shown(GtkWidget* view);

// Ends the loaded page's web process and loads the page again in a fresh one, as the watchdog
// does; `why` ends up in the log line. Nothing happens while the page rests.
void renew_page_process(GtkWidget* view, const char* why);

// Delivers a host event to the page; failures are ignored.
void send_host_event(GtkWidget* view, std::string_view event, const nlohmann::json& payload);

}  // namespace onvela::gtk
