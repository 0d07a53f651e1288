#pragma once
// The Linux answers' readers and writers, each taking its root so tests can use fixture trees.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probes/exe_path.h"
#include "probes/links.h"
#include "probes/probes.h"

namespace onvela::probes {

// The interface of the lowest-metric IPv4 default route that is up, from a /proc/net/route file:
// nullopt when there is none, an error when the file cannot be read.
Result<std::optional<std::string>> default_route_interface(const std::filesystem::path& route_file);

// "wifi", "vpn", "ethernet" or "other" for a /sys/class/net/IF directory.
std::string interface_kind(const std::filesystem::path& interface_dir);

// active_network read from `root`/proc/net/route and `root`/sys/class/net.
NetworkInfo network_from_system(const std::filesystem::path& root);

// True when a process outside `self`'s process tree holds a /dev/video* node open, read from a
// /proc tree. Processes whose entries cannot be read are passed over.
bool video_device_held_by_other(const std::filesystem::path& proc, long self);

// $XDG_CONFIG_HOME/autostart/Onvela.desktop, $XDG_CONFIG_HOME defaulting to ~/.config.
std::filesystem::path autostart_entry_path();

// The Exec value that starts `exe`: quoted for the Exec rules, then escaped as a desktop string.
std::string desktop_exec_value(std::string_view exe);

// Writes the entry atomically (temporary file, fsync, rename), creating its folder.
Status write_autostart_entry(const std::filesystem::path& file, std::string_view exe);

// Removes the entry; an entry that is not there is success.
Status remove_autostart_entry(const std::filesystem::path& file);

// The executable's path from its /proc/self/exe link. A package upgrade replaces the file under a
// running copy and the kernel appends " (deleted)"; the new file at that path is the one to start.
std::string live_executable_path(std::string link);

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

// Where the computer's state is read from; computer_state() reads this session's.
struct ComputerSources {
  std::string system_bus;  // D-Bus addresses; empty when there is no such bus
  std::string session_bus;
  std::string current_desktop;  // as $XDG_CURRENT_DESKTOP names it
  std::filesystem::path pressure_file = "/proc/pressure/cpu";
  std::filesystem::path loadavg_file = "/proc/loadavg";
  long online_cores = 1;
  // GNOME's schemas from this folder alone; empty for GLib's own search (GSETTINGS_SCHEMA_DIR,
  // XDG_DATA_DIRS).
  std::filesystem::path schema_dir;
  // How long the buses may take, all questions together: past it, what has not come is unknown.
  std::chrono::milliseconds bus_deadline{75};
};

// This session's sources: the buses from DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS
// (or their usual places), $XDG_CURRENT_DESKTOP, /proc and the online cores.
ComputerSources session_sources();

ComputerState read_computer_state(const ComputerSources& sources);

// The environment a launched program gets: this process's, less the host's own engine variables.
std::vector<std::string> launch_environment();

}  // namespace onvela::probes
