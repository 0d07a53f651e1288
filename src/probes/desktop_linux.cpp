// Handing targets to the Linux desktop: GIO's default handler and the GNOME privacy panels.
#include <gio/gio.h>

#include "probes/probes_linux.h"

namespace onvela::probes {
namespace {

Error error_from(GError* error, const char* fallback) {
  Error e{error && error->message ? error->message : fallback};
  g_clear_error(&error);
  return e;
}

}  // namespace

// The URI goes to the registered handler as one argument; no shell ever parses it.
Status shell_open_native(const std::string& target) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
    return error_from(error, "The desktop could not open the address");
  }
  return ok_status();
}

std::string_view control_center_panel(PrivacyPane pane) {
  switch (pane) {
    case PrivacyPane::kCamera:
      return "camera";
    case PrivacyPane::kMicrophone:
      return "microphone";
    case PrivacyPane::kGeneral:
      break;
  }
  return "privacy";
}

// Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so the panel never becomes our zombie;
// its stdin is /dev/null by default.
Status launch_settings_panel(std::string_view panel) {
  gchar* program = g_find_program_in_path("gnome-control-center");
  if (!program) return Error{"No privacy settings panel found"};
  const std::string panel_arg(panel);
  gchar* argv[] = {program, const_cast<gchar*>(panel_arg.c_str()), nullptr};
  GError* error = nullptr;
  const gboolean started =
      g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  g_free(program);
  if (!started) return error_from(error, "Could not open the privacy settings");
  return ok_status();
}

}  // namespace onvela::probes
