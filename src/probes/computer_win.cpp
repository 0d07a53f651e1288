// The computer's state on Windows: the power status, the effective power mode and the share of
// time the processors were busy. Windows offers no public interface for its do-not-disturb state,
// so whether banners will show stays unknown here; nothing undocumented is read for it.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "probes/computer.h"
#include "probes/probes.h"

namespace onvela::probes {
namespace {

using Clock = std::chrono::steady_clock;

// The effective power mode's first callback comes at once on registration; past this, unknown.
constexpr DWORD kModeWaitMs = 40;
// A sample kept from an earlier call between these ages gives the busy share over the last few
// seconds; otherwise the share is measured now over a short span.
constexpr auto kShortestSpan = std::chrono::milliseconds(250);
constexpr auto kLongestSpan = std::chrono::seconds(10);
constexpr auto kShortSpan = std::chrono::milliseconds(50);

// SYSTEM_POWER_STATUS as the SDK lays it out: mingw-w64 calls the fourth byte Reserved1 where the
// SDK has SystemStatusFlag.
struct RawPowerStatus {
  BYTE ac_line_status;
  BYTE battery_flag;
  BYTE battery_life_percent;
  BYTE system_status_flag;
  DWORD battery_life_time;
  DWORD battery_full_life_time;
};
static_assert(sizeof(RawPowerStatus) == sizeof(SYSTEM_POWER_STATUS));

WindowsPowerStatus power_status() {
  SYSTEM_POWER_STATUS status{};
  if (!GetSystemPowerStatus(&status)) return {};
  RawPowerStatus raw;
  std::memcpy(&raw, &status, sizeof raw);
  return {raw.ac_line_status, raw.battery_flag, raw.battery_life_percent, raw.system_status_flag,
          raw.battery_life_time};
}

// powrprof's effective power mode notifications (Windows 10 1809 and later), looked up at run
// time: older systems and Wine lack them.
using ModeCallback = void(CALLBACK*)(int mode, void* context);
using RegisterMode = HRESULT(WINAPI*)(ULONG version, ModeCallback callback, void* context,
                                      void** handle);
using UnregisterMode = HRESULT(WINAPI*)(void* handle);

struct ModeFunctions {
  RegisterMode register_mode = nullptr;
  UnregisterMode unregister_mode = nullptr;
};

const ModeFunctions& mode_functions() {
  static const ModeFunctions functions = [] {
    ModeFunctions f;
    // From System32 only, and kept loaded for the program's life.
    HMODULE dll = LoadLibraryExW(L"powrprof.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dll == nullptr) return f;
    f.register_mode = reinterpret_cast<RegisterMode>(reinterpret_cast<void*>(
        GetProcAddress(dll, "PowerRegisterForEffectivePowerModeNotifications")));
    f.unregister_mode = reinterpret_cast<UnregisterMode>(reinterpret_cast<void*>(
        GetProcAddress(dll, "PowerUnregisterFromEffectivePowerModeNotifications")));
    if (f.register_mode == nullptr || f.unregister_mode == nullptr) return ModeFunctions{};
    return f;
  }();
  return functions;
}

struct ModeWait {
  HANDLE arrived = nullptr;
  std::atomic<int> mode{-1};
};

void CALLBACK on_mode(int mode, void* context) {
  auto* wait = static_cast<ModeWait*>(context);
  wait->mode.store(mode);
  SetEvent(wait->arrived);
}

// Version 2 knows game mode and mixed reality; systems before Windows 11 take version 1 only.
constexpr ULONG kModeVersions[] = {2, 1};

std::optional<std::uint32_t> effective_power_mode() {
  const ModeFunctions& f = mode_functions();
  if (f.register_mode == nullptr) return std::nullopt;
  ModeWait wait;
  wait.arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (wait.arrived == nullptr) return std::nullopt;
  void* handle = nullptr;
  HRESULT registered = E_FAIL;
  for (ULONG version : kModeVersions) {
    registered = f.register_mode(version, on_mode, &wait, &handle);
    if (SUCCEEDED(registered)) break;
  }
  std::optional<std::uint32_t> out;
  if (SUCCEEDED(registered)) {
    WaitForSingleObject(wait.arrived, kModeWaitMs);
    // Unregistering waits for a callback in progress, as power notifications do, so `wait` may
    // go after it.
    f.unregister_mode(handle);
    if (const int mode = wait.mode.load(); mode >= 0) out = static_cast<std::uint32_t>(mode);
  }
  CloseHandle(wait.arrived);
  return out;
}

struct Sample {
  CpuTimes times;
  Clock::time_point at;
};

std::uint64_t ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::optional<Sample> take_sample() {
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  return Sample{{ticks(idle), ticks(kernel), ticks(user)}, Clock::now()};
}

// The newest sample, kept between calls (the probe may run on several threads at once).
std::mutex kept_mutex;
std::optional<Sample> kept;

// The busy share since the kept sample when that is a few seconds old; otherwise since `start`
// (taken as the probe began), over a short span.
std::optional<double> cpu_use(const std::optional<Sample>& start) {
  if (!start) return std::nullopt;
  std::optional<Sample> earlier;
  {
    const std::lock_guard lock(kept_mutex);
    earlier = kept;
  }
  std::optional<Sample> later = start;
  const bool kept_fits = earlier && start->at - earlier->at >= kShortestSpan &&
                         start->at - earlier->at <= kLongestSpan;
  if (!kept_fits) {
    earlier = start;
    std::this_thread::sleep_until(start->at + kShortSpan);
    later = take_sample();
    if (!later) return std::nullopt;
  }
  {
    const std::lock_guard lock(kept_mutex);
    if (!kept || kept->at < later->at) kept = later;
  }
  return cpu_use_between(earlier->times, later->times);
}

}  // namespace

ComputerState computer_state() {
  const std::optional<Sample> start = take_sample();
  ComputerState out;
  const WindowsPowerStatus status = power_status();
  const BatteryFields battery = battery_from_windows(status);
  out.on_battery = battery.on_battery;
  out.battery_percent = battery.percent;
  out.minutes_to_empty = battery.minutes_to_empty;
  out.power_saver = power_saver_from_windows(status, effective_power_mode());
  out.cpu_use = cpu_use(start);
  return out;
}

}  // namespace onvela::probes
