#pragma once
// The Linux actions' readers and writers, each taking its paths so tests can use fixture trees.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "actions/links.h"
#include "common/result.h"

namespace onvela::actions {

// $XDG_CONFIG_HOME/autostart/Onvela.desktop, $XDG_CONFIG_HOME defaulting to ~/.config.
std::filesystem::path autostart_entry_path();

// The Exec value that starts `exe`: quoted for the Exec rules, then escaped as a desktop string.
std::string desktop_exec_value(std::string_view exe);

// Writes the entry atomically (temporary file, fsync, rename), creating its folder.
Status write_autostart_entry(const std::filesystem::path& file, std::string_view exe);

// Removes the entry; an entry that is not there is success.
Status remove_autostart_entry(const std::filesystem::path& file);

// Present, not empty and not marked Hidden=true.
bool autostart_entry_enabled(const std::filesystem::path& file);

// The settings program that shows a pane on the desktop `current_desktop` names, and its one
// argument: GNOME's control center for every pane, KDE's System Settings for notifications.
struct SettingsPanel {
  std::string_view program;
  std::string_view argument;
};
SettingsPanel settings_panel(PrivacyPane pane, std::string_view current_desktop);

// Starts the panel's program from PATH, detached; an error text when it is not there.
Status launch_settings_panel(const SettingsPanel& panel, std::string_view missing_text);

// The environment a launched program gets: this process's, less the host's own engine variables.
std::vector<std::string> launch_environment();

}  // namespace onvela::actions
