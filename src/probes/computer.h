#pragma once
// The computer's own state before a call (battery, power saving, notification banners, a busy
// processor), made from what each system reports. Portable, so both systems' readings are tested
// everywhere: a value that is missing, out of range or of an unknown kind gives no field, never a
// failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "probes/probes.h"

namespace onvela::probes {

struct BatteryFields {
  std::optional<bool> on_battery;
  std::optional<double> percent;
  std::optional<int> minutes_to_empty;
};

// UPower: the daemon's OnBattery and its display device (the composite of the system's batteries).
struct UPowerReading {
  std::optional<bool> on_battery;
  std::optional<bool> is_present;
  std::optional<std::uint32_t> type;  // 2 battery, 3 UPS, 0 when there is no battery
  std::optional<double> percentage;
  std::optional<std::uint32_t> state;         // 1 charging, 2 discharging, 4 full, ...
  std::optional<std::int64_t> time_to_empty;  // seconds, 0 when UPower has no estimate
};

BatteryFields battery_from_upower(const UPowerReading& r);

// The power profile daemon (under either of its bus names).
struct PowerProfileReading {
  std::optional<std::string> active_profile;        // "power-saver", "balanced", "performance"
  std::optional<std::string> performance_degraded;  // why performance is held back; "" when not
};

std::optional<bool> power_saver_from_profile(const PowerProfileReading& r);

// Whether banners will show: a setting or server that says "off" wins over one that says "on".
// `show_banners` is GNOME's setting, `inhibited` the notification server's Inhibited property.
std::optional<bool> banners_from(std::optional<bool> show_banners, std::optional<bool> inhibited);

// "some avg10" of a /proc/pressure/cpu text: the share of the last ten seconds in which at least
// one runnable task waited for a processor, in percent.
std::optional<double> cpu_pressure_from(std::string_view pressure_text);

// The one-minute load average of a /proc/loadavg text over the online cores, in percent of all
// cores (at most 100).
std::optional<double> cpu_use_from_load(std::string_view loadavg_text, long online_cores);

// GetSystemPowerStatus's answer, field by field.
struct WindowsPowerStatus {
  std::uint8_t ac_line_status = 255;             // 0 offline, 1 online, 255 unknown
  std::uint8_t battery_flag = 255;               // 128 no system battery, 255 unknown
  std::uint8_t battery_life_percent = 255;       // 0..100, 255 unknown
  std::uint8_t system_status_flag = 255;         // 1 battery saver on, 0 off
  std::uint32_t battery_life_time = 0xFFFFFFFF;  // seconds left, (DWORD)-1 unknown
};

BatteryFields battery_from_windows(const WindowsPowerStatus& s);

// Battery saver from the status flag and the effective power mode (EFFECTIVE_POWER_MODE, unset
// where the system cannot say).
std::optional<bool> power_saver_from_windows(const WindowsPowerStatus& s,
                                             std::optional<std::uint32_t> effective_power_mode);

// GetSystemTimes's three counters, in 100 ns units; kernel time includes idle time.
struct CpuTimes {
  std::uint64_t idle = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

// The busy share of all cores between two samples, in percent.
std::optional<double> cpu_use_between(const CpuTimes& earlier, const CpuTimes& later);

// Whether $XDG_CURRENT_DESKTOP (a colon-separated list, e.g. "ubuntu:GNOME") names `desktop`, in
// any letter case, alone or as a variant ("GNOME-Classic").
bool desktop_includes(std::string_view current_desktop, std::string_view desktop);

}  // namespace onvela::probes
