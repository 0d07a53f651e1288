#pragma once
// Telling a sound endpoint's kind from what the sound system says about it: whether it is a
// Bluetooth device and whether it is in the narrow-band hands-free (call) mode that makes a
// headset sound like a phone. Portable, so both systems' readings are tested everywhere.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace onvela::probes {

struct EndpointTraits {
  bool bluetooth = false;
  bool hands_free = false;
  std::optional<int> sample_rate;  // null when the system gave no usable rate
};

// A PulseAudio (or PipeWire's PulseAudio server) sink or source property list.
using PropertyMap = std::map<std::string, std::string, std::less<>>;

// A sink or source from its property list, the active profile of the card it belongs to ("" when
// it has no card or the card is unknown) and the rate of its sample format (0 when unknown).
EndpointTraits classify_pulse_endpoint(const PropertyMap& properties, std::string_view card_profile,
                                       std::uint64_t rate);

// A Windows endpoint from the id of the device it hangs off (its topology's connected device, or
// its adapter's instance path) and its mix format's rate (0 when unknown).
EndpointTraits classify_windows_endpoint(std::string_view device_path, std::uint64_t rate);

}  // namespace onvela::probes
