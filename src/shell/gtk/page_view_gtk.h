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
// visible: `window.__onvela_offstage` tells the page that its window is still hidden. Ended once
// the view has moved into its window; pages loaded later never see it.
void end_offstage(GtkWidget* view);

// Calls `then` once, when the view's first page load has finished.
void on_first_load(GtkWidget* view, std::function<void()> then);

// Ends the view's web process at once: at exit, so that a process stuck in a script or a media
// pipeline does not outlive the host until the engine's own 10 s watchdog.
void end_page_process(GtkWidget* view);

// Delivers a host event to the page; failures are ignored.
void send_host_event(GtkWidget* view, std::string_view event, const nlohmann::json& payload);

}  // namespace onvela::gtk
