// The actions on Linux: an XDG autostart entry, the desktop's settings panels and GIO's default
// handler.
#include "actions/actions_linux.h"

#include <cstdlib>

#include "actions/actions.h"
#include "common/exe_path.h"

namespace onvela::actions {

// Each action pairs a step that works out a path or target with a step that acts on it, and hands
// the first error text back to the caller. Nothing is cached: whether autostart is on is read from
// the entry file at each call. Turning it off skips the executable lookup, so a failure there
// cannot block it.
Status set_autostart(bool enabled) {
  const auto entry = autostart_entry_path();
  if (!enabled) return remove_autostart_entry(entry);
  const auto exe = executable_path();
  if (!exe) return Error{exe.error()};
  return write_autostart_entry(entry, exe.value());
}

bool autostart_enabled() { return autostart_entry_enabled(autostart_entry_path()); }

Status open_privacy_settings(const std::string& pane) {
  const PrivacyPane which = privacy_pane(pane);
  // getenv gives null for an unset variable, and a string_view must not be built from null.
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return launch_settings_panel(settings_panel(which, desktop != nullptr ? desktop : ""),
                               which == PrivacyPane::kNotifications
                                   ? "No notification settings panel found"
                                   : "No privacy settings panel found");
}

Status open_external_url(const std::string& url) {
  if (auto allowed = check_external_url(url); !allowed) return allowed;
  return shell_open(url);
}

}  // namespace onvela::actions
