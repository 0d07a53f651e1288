// Handing targets to the Linux desktop: GIO's default handler and the desktop's settings panels.
#include <gio/gio.h>

#include "actions/actions_linux.h"
#include "probes/computer.h"

namespace onvela::actions {
namespace {

std::vector<std::string>& engine_variables() {
  static std::vector<std::string> names;
  return names;
}

Error error_from(GError* error, const char* fallback) {
  Error e{error && error->message ? error->message : fallback};
  g_clear_error(&error);
  return e;
}

}  // namespace

void keep_from_launched_programs(std::string name) {
  engine_variables().push_back(std::move(name));
}

std::vector<std::string> launch_environment() {
  gchar** env = g_get_environ();
  for (const std::string& name : engine_variables()) env = g_environ_unsetenv(env, name.c_str());
  std::vector<std::string> out;
  for (gchar** e = env; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  g_strfreev(env);
  return out;
}

// The URI goes to the registered handler as one argument; no shell ever parses it.
Status shell_open_native(const std::string& target) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : engine_variables()) {
    g_app_launch_context_unsetenv(context, name.c_str());
  }
  GError* error = nullptr;
  const gboolean opened = g_app_info_launch_default_for_uri(target.c_str(), context, &error);
  g_object_unref(context);
  if (!opened) return error_from(error, "The desktop could not open the address");
  return ok_status();
}

SettingsPanel settings_panel(PrivacyPane pane, std::string_view current_desktop) {
  switch (pane) {
    case PrivacyPane::kCamera:
      return {"gnome-control-center", "camera"};
    case PrivacyPane::kMicrophone:
      return {"gnome-control-center", "microphone"};
    case PrivacyPane::kNotifications:
      if (probes::desktop_includes(current_desktop, "KDE"))
        return {"systemsettings", "kcm_notifications"};
      return {"gnome-control-center", "notifications"};
    case PrivacyPane::kGeneral:
      break;
  }
  return {"gnome-control-center", "privacy"};
}

// Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so the panel never becomes our zombie;
// its stdin is /dev/null by default. The argument vector goes to the program as it is: no shell.
Status launch_settings_panel(const SettingsPanel& panel, std::string_view missing_text) {
  const std::string name(panel.program);
  gchar* program = g_find_program_in_path(name.c_str());
  if (!program) return Error{std::string(missing_text)};
  const std::string argument(panel.argument);
  gchar* argv[] = {program, const_cast<gchar*>(argument.c_str()), nullptr};
  std::vector<std::string> env = launch_environment();
  std::vector<gchar*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  GError* error = nullptr;
  const gboolean started =
      g_spawn_async(nullptr, argv, envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  g_free(program);
  if (!started) return error_from(error, "Could not open the settings");
  return ok_status();
}

}  // namespace onvela::actions
