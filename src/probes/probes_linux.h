#pragma once
// The Linux answers' readers, each taking its root so tests can use fixture trees.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// True when `pid` is `self` or a process under it (the web engine's), read from a /proc tree.
bool in_process_tree(const std::filesystem::path& proc, long pid, long self);

// One stream recording from the sound server, as the microphone probe reads it.
struct Recording {
  bool from_monitor = false;  // it records what a speaker plays, not a microphone
  bool corked = false;        // paused
  long pid = 0;               // the recording process; 0 when the server does not say
};

// Whether another program records from a microphone: a running stream from a source that is not
// a monitor, by a process that is not one of `ours`.
bool microphone_held_by_other(const std::vector<Recording>& recordings,
                              const std::function<bool(long pid)>& ours);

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

// Where the Wi-Fi signal is read from; wifi_signal() reads the system's.
struct WifiSources {
  std::filesystem::path root = "/";  // proc/net/route, sys/class/net and proc/net/wireless
  std::string system_bus;            // a D-Bus address; empty when there is no system bus
  // How long NetworkManager may take, all questions together.
  std::chrono::milliseconds bus_deadline{300};
};

// NetworkManager's access point for the default route's interface, else the kernel's link
// quality; nullopt when the default route is not wireless or neither says.
std::optional<WifiSignal> read_wifi_signal(const WifiSources& sources);

// The link quality of `interface` in a /proc/net/wireless text, scaled to 0..100.
std::optional<int> wireless_link_signal(std::string_view proc_net_wireless,
                                        std::string_view interface);

}  // namespace onvela::probes
