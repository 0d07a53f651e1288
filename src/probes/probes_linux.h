#pragma once
// The Linux answers' readers and writers, each taking its root so tests can use fixture trees.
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

// The GNOME Settings panel of a pane: "camera", "microphone" or "privacy".
std::string_view control_center_panel(PrivacyPane pane);

// Starts `gnome-control-center PANEL` from PATH, detached; an error text when it is not there.
Status launch_settings_panel(std::string_view panel);

// The environment a launched program gets: this process's, less the host's own engine variables.
std::vector<std::string> launch_environment();

}  // namespace onvela::probes
