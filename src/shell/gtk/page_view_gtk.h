#pragma once
// The web view that shows the page: app scheme, navigation and permission policy, the page bridge.
#include <gtk/gtk.h>

#include <span>
#include <string_view>

#include "embedded.h"
#include "shell/shell.h"

namespace onvela::gtk {

inline constexpr const char* kScheme = "onvela";
inline constexpr std::string_view kOrigin = "onvela://app/";

// Serves the embedded table under onvela://app/; call once before any web view exists.
void register_app_scheme(std::span<const EmbeddedFile> files);

// A new web view bridged to `handler` (which must outlive it), loading `page`; not yet shown.
GtkWidget* create_page_view(const CommandHandler* handler, std::string_view page);

// Delivers a host event to the page; failures are ignored.
void send_host_event(GtkWidget* view, std::string_view event, const nlohmann::json& payload);

}  // namespace onvela::gtk
