#pragma once
// The host's questions to the system: what the system commands answer. They never fail: a
// failure folds into a neutral answer. What changes the system lives in actions/actions.h.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace onvela::probes {

struct NetworkInfo {
  std::string kind;   // "offline", "wifi", "vpn", "ethernet" or "other"
  std::string label;  // the adapter's name as the user knows it
};

NetworkInfo active_network();
bool camera_in_use();
// Whether another application records from a microphone; blocks like audio_devices().
bool microphone_in_use();

// One sound endpoint as the web engine lists it (monitors of outputs are not microphones there).
struct AudioDevice {
  std::string kind;   // "input" or "output"
  std::string label;  // the name the web engine shows for it
  bool is_default = false;
  bool bluetooth = false;
  bool hands_free = false;  // a Bluetooth headset in its narrow-band call mode
  std::optional<int> sample_rate;
  std::optional<bool> muted;     // unset when the system does not say
  std::optional<double> volume;  // the loudest channel, 1.0 being the system's 100 %; may be more
};

// The system's sound endpoints: empty or partial when the sound system is missing or slow. Blocks
// for at most a few hundred milliseconds, so callers keep it off the UI thread.
std::vector<AudioDevice> audio_devices();

// What fix_audio_endpoint does: turn the endpoint's mute off, or bring a volume below the
// system's 100 % up to it (a louder one is left as it is).
enum class AudioFix { kUnmute, kRaise };

// The names the page sends, in the order of AudioFix, and the kinds AudioDevice gives.
inline constexpr std::string_view kAudioFixNames[] = {"unmute", "raise"};
inline constexpr std::string_view kEndpointKinds[] = {"input", "output"};

struct EndpointFix {
  std::string kind;   // "input" or "output"
  std::string label;  // as audio_devices() gives it
  AudioFix fix = AudioFix::kUnmute;
};

// Acts on the one endpoint of that kind and label (the default one when several share it) and on
// nothing else. Answers "No such sound device" when none matches, or the system's reason; blocks
// like audio_devices().
Status fix_audio_endpoint(const EndpointFix& fix);

// What the computer itself says that may spoil a call; each field unset when the system cannot
// tell.
struct ComputerState {
  std::optional<bool> on_battery;
  std::optional<double> battery_percent;  // 0..100 of the system battery
  std::optional<int> minutes_to_empty;    // whole minutes, never 0
  std::optional<bool> power_saver;        // a power-saving mode, or performance held back
  std::optional<bool> banners;            // notification banners will show
  std::optional<double> cpu_pressure;     // percent of time tasks waited for a processor
  std::optional<double> cpu_use;          // percent of all cores busy
};

// Never fails, and answers within its sources' deadline whatever the services behind it do; it
// still blocks that long, so callers keep it off the UI thread.
ComputerState computer_state();

// The UDP path calls take, measured with a burst of STUN Binding Requests to a public server.
struct CallPath {
  std::string server;  // the host name that answered
  int sent = 0;
  int received = 0;
  double loss_percent = 0;  // one decimal
  int rtt_ms = 0;           // the median round trip
  int jitter_ms = 0;        // the mean change between consecutive round trips, in send order
};

// The Wi-Fi link the default route leaves through.
struct WifiSignal {
  std::optional<std::string> ssid;  // unset when the system does not say
  int signal = 0;                   // 0..100
};

// Each part unset when it cannot be had: no server answered, no wireless default route, a missing
// service, a failed lookup or a socket error.
struct NetworkPath {
  std::optional<CallPath> udp;
  std::optional<WifiSignal> wifi;
};

// Never fails and answers within its deadline (call_path.h); blocks that long, so callers
// keep it off the UI thread.
NetworkPath network_path();

// The Wi-Fi signal of the default route's interface, when that is wireless; within a short deadline
// of its own. One file per system (wifi_linux.cpp, wifi_win.cpp).
std::optional<WifiSignal> wifi_signal();

}  // namespace onvela::probes
