// The rules that turn UPower, the power profile daemon, the notification settings, the kernel's
// pressure and load figures and Windows' power status into the computer's state.
#include "probes/computer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace onvela::probes {
namespace {

// Estimates beyond a week are a driver's guess at an idle machine, not a time to plan by.
constexpr std::int64_t kMaxSecondsToEmpty = 7 * 24 * 3600;

// UPower's device kinds and states.
constexpr std::uint32_t kUPowerBattery = 2, kUPowerUps = 3;
constexpr std::uint32_t kCharging = 1, kDischarging = 2, kFullyCharged = 4, kPendingCharge = 5,
                        kPendingDischarge = 6;

// EFFECTIVE_POWER_MODE: 0 battery saver, up to 6 (mixed reality) in the second version.
constexpr std::uint32_t kBatterySaverMode = 0, kLastKnownMode = 6;

std::optional<double> number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> percent(double value) {
  if (!std::isfinite(value) || value < 0 || value > 100) return std::nullopt;
  return value;
}

double one_decimal(double value) { return std::round(value * 10) / 10; }

// Whole minutes, rounded up: "at most N minutes" holds exactly when the time does.
std::optional<int> minutes_from_seconds(std::int64_t seconds) {
  if (seconds <= 0 || seconds > kMaxSecondsToEmpty) return std::nullopt;
  return static_cast<int>((seconds + 59) / 60);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next run of non-space characters at or after `pos`; empty at the end.
std::string_view next_token(std::string_view text, size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  const size_t start = pos;
  while (pos < text.size() && !is_space(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace

BatteryFields battery_from_upower(const UPowerReading& r) {
  BatteryFields out;
  const bool battery = (r.type == kUPowerBattery || r.type == kUPowerUps) && r.is_present != false;
  out.on_battery = r.on_battery;
  if (!out.on_battery && battery && r.state) {
    if (*r.state == kDischarging || *r.state == kPendingDischarge) out.on_battery = true;
    if (*r.state == kCharging || *r.state == kFullyCharged || *r.state == kPendingCharge) {
      out.on_battery = false;
    }
  }
  if (!battery) return out;
  if (r.percentage) out.percent = percent(*r.percentage);
  // A charging battery's time to empty is a stale figure.
  const bool charging =
      r.state == kCharging || r.state == kFullyCharged || r.state == kPendingCharge;
  if (r.time_to_empty && !charging) out.minutes_to_empty = minutes_from_seconds(*r.time_to_empty);
  return out;
}

std::optional<bool> power_saver_from_profile(const PowerProfileReading& r) {
  if (r.performance_degraded && !r.performance_degraded->empty()) return true;
  if (!r.active_profile || r.active_profile->empty()) return std::nullopt;
  return *r.active_profile == "power-saver";
}

std::optional<bool> banners_from(std::optional<bool> show_banners, std::optional<bool> inhibited) {
  if (show_banners == false || inhibited == true) return false;
  if (show_banners == true || inhibited == false) return true;
  return std::nullopt;
}

std::optional<double> cpu_pressure_from(std::string_view text) {
  size_t line_start = 0;
  while (line_start < text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    size_t pos = 0;
    if (next_token(line, pos) != "some") continue;
    for (std::string_view field = next_token(line, pos); !field.empty();
         field = next_token(line, pos)) {
      if (!field.starts_with("avg10=")) continue;
      const auto value = number(field.substr(6));
      return value ? percent(*value) : std::nullopt;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> cpu_use_from_load(std::string_view text, long online_cores) {
  size_t pos = 0;
  const auto load = number(next_token(text, pos));
  if (!load || *load < 0 || online_cores < 1) return std::nullopt;
  return one_decimal(std::min(100.0, *load / static_cast<double>(online_cores) * 100));
}

BatteryFields battery_from_windows(const WindowsPowerStatus& s) {
  BatteryFields out;
  if (s.ac_line_status == 0) out.on_battery = true;
  if (s.ac_line_status == 1) out.on_battery = false;
  // 255 says the flags are unknown, which also has the no-battery bit set.
  const bool no_battery = s.battery_flag != 255 && (s.battery_flag & 128) != 0;
  if (no_battery) return out;
  if (s.battery_life_percent <= 100) out.percent = s.battery_life_percent;
  if (s.battery_life_time != 0xFFFFFFFF) {
    out.minutes_to_empty = minutes_from_seconds(s.battery_life_time);
  }
  return out;
}

std::optional<bool> power_saver_from_windows(const WindowsPowerStatus& s,
                                             std::optional<std::uint32_t> mode) {
  if (s.system_status_flag == 1 || mode == kBatterySaverMode) return true;
  if (s.system_status_flag == 0 || (mode && *mode <= kLastKnownMode)) return false;
  return std::nullopt;
}

std::optional<double> cpu_use_between(const CpuTimes& earlier, const CpuTimes& later) {
  if (later.idle < earlier.idle || later.kernel < earlier.kernel || later.user < earlier.user) {
    return std::nullopt;  // counters only grow: these are not two samples of one machine
  }
  const std::uint64_t idle = later.idle - earlier.idle;
  const std::uint64_t total = (later.kernel - earlier.kernel) + (later.user - earlier.user);
  if (total == 0 || idle > total) return std::nullopt;
  return one_decimal(static_cast<double>(total - idle) / static_cast<double>(total) * 100);
}

bool desktop_includes(std::string_view current_desktop, std::string_view desktop) {
  size_t start = 0;
  while (start <= current_desktop.size()) {
    size_t end = current_desktop.find(':', start);
    if (end == std::string_view::npos) end = current_desktop.size();
    const std::string_view entry = current_desktop.substr(start, end - start);
    if (same_ignoring_case(entry, desktop) ||
        (entry.size() > desktop.size() && entry[desktop.size()] == '-' &&
         same_ignoring_case(entry.substr(0, desktop.size()), desktop))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace onvela::probes
