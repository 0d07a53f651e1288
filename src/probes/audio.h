#pragma once
// Telling a sound endpoint's kind from what the sound system says about it: whether it is a
// Bluetooth device and whether it is in the narrow-band hands-free (call) mode that makes a
// headset sound like a phone; its volume; and which endpoint a fix acts on. Portable, so both
// systems' readings are tested everywhere.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "probes/probes.h"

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

// The loudest of a PulseAudio endpoint's channel volumes as a fraction of `norm` (its 100 %);
// unset without channels or when one is above `max`, which no valid reading is.
std::optional<double> loudest_fraction(std::span<const std::uint32_t> channels, std::uint32_t norm,
                                       std::uint32_t max);

// Whether "raise" has anything to do: only a known volume below 100 % is brought up to it.
bool raise_changes(std::optional<double> volume);

// The index in `devices` of the endpoint a fix acts on: among those of `kind` labelled `label`,
// the default one, else the first; unset when there is none.
std::optional<std::size_t> endpoint_to_fix(std::span<const AudioDevice> devices,
                                           std::string_view kind, std::string_view label);

}  // namespace onvela::probes
