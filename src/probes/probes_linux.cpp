// The system commands on Linux (the Windows answers live in probes_win.cpp; the sound endpoints in
// audio_linux.cpp, the computer's state in computer_linux.cpp).
#include "probes/probes_linux.h"

#include <unistd.h>

#include <cstdlib>

namespace onvela::probes {

// Binds the platform-neutral probe calls to the Linux readers and writers, supplying the live
// system's inputs: the real root, /proc, this process's id and the desktop's environment variable.
// Errors from the helpers pass through to the caller.
NetworkInfo active_network() { return network_from_system("/"); }

bool camera_in_use() { return video_device_held_by_other("/proc", static_cast<long>(::getpid())); }

Status set_autostart(bool enabled) {
  const auto entry = autostart_entry_path();
  // Removal comes before the executable lookup, so autostart can be turned off even when that
  // lookup fails.
  if (!enabled) return remove_autostart_entry(entry);
  const auto exe = executable_path();
  if (!exe) return Error{exe.error()};
  return write_autostart_entry(entry, exe.value());
}

bool autostart_enabled() { return autostart_entry_enabled(autostart_entry_path()); }

Status open_privacy_settings(const std::string& pane) {
  const PrivacyPane which = privacy_pane(pane);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // getenv gives null for an unset variable, and a string_view must not be built from null.
  return launch_settings_panel(settings_panel(which, desktop != nullptr ? desktop : ""),
                               which == PrivacyPane::kNotifications
                                   ? "No notification settings panel found"
                                   : "No privacy settings panel found");
}

Status open_external_url(const std::string& url) {
  if (auto allowed = check_external_url(url); !allowed) return allowed;
  return shell_open(url);
}

}  // namespace onvela::probes
