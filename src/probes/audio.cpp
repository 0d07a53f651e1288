// Bluetooth and hands-free readings of sound endpoints, their volume, and the endpoint a fix acts
// on. Two systems, two spellings: PipeWire names profiles with dashes ("headset-head-unit"),
// PulseAudio with underscores ("headset_head_unit").
#include "probes/audio.h"

#include <algorithm>
#include <cctype>

namespace onvela::probes {
namespace {

// Rates above what any sound server accepts are garbage, not a fast device.
constexpr std::uint64_t kMaxRate = 768000;
// Narrow-band call audio is 8 or 16 kHz; from here up it is wide-band (LE Audio, super-wide-band).
constexpr int kWideBandRate = 32000;

std::string normalised(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [s](std::string_view p) { return s.starts_with(p); });
}

enum class Mode { unknown, call, media };

// A profile or protocol name: the headset and hands-free profiles (either end) are the call mode;
// A2DP and LE Audio's BAP are media-quality.
Mode profile_mode(std::string_view name) {
  const std::string n = normalised(name);
  if (starts_with_any(n, {"headset_head_unit", "handsfree_head_unit", "headset_audio_gateway",
                          "handsfree_audio_gateway", "audio_gateway", "hsp_", "hfp_"})) {
    return Mode::call;
  }
  if (starts_with_any(n, {"a2dp", "bap"})) return Mode::media;
  return Mode::unknown;
}

// CVSD and mSBC are the call codecs; LC3 (LE Audio, and HFP's super-wide-band LC3-SWB) is not
// the narrow-band sound that makes a headset sound like a phone.
Mode codec_mode(std::string_view codec) {
  const std::string c = normalised(codec);
  if (c == "cvsd" || c == "msbc") return Mode::call;
  if (c.starts_with("lc3")) return Mode::media;
  return Mode::unknown;
}

std::string_view value_of(const PropertyMap& p, std::string_view key) {
  const auto it = p.find(key);
  return it == p.end() ? std::string_view() : std::string_view(it->second);
}

bool is_bluetooth(const PropertyMap& p) {
  if (value_of(p, "device.bus") == "bluetooth" || value_of(p, "device.api") == "bluez5") {
    return true;
  }
  if (p.contains("bluetooth.protocol")) return true;
  const auto it = p.lower_bound("api.bluez5.");
  return it != p.end() && it->first.starts_with("api.bluez5.");
}

std::optional<int> usable_rate(std::uint64_t rate) {
  if (rate == 0 || rate > kMaxRate) return std::nullopt;
  return static_cast<int>(rate);
}

// The first reading that says anything wins: media beats call only by coming first.
bool call_mode(std::initializer_list<Mode> readings) {
  for (Mode m : readings) {
    if (m != Mode::unknown) return m == Mode::call;
  }
  return false;
}

}  // namespace

EndpointTraits classify_pulse_endpoint(const PropertyMap& properties, std::string_view card_profile,
                                       std::uint64_t rate) {
  EndpointTraits t;
  t.sample_rate = usable_rate(rate);
  t.bluetooth = is_bluetooth(properties);
  if (!t.bluetooth || (t.sample_rate && *t.sample_rate >= kWideBandRate)) return t;
  // The codec is the most exact: HFP with LC3-SWB keeps the hands-free profile's name.
  t.hands_free = call_mode({codec_mode(value_of(properties, "api.bluez5.codec")),
                            codec_mode(value_of(properties, "bluetooth.codec")),
                            profile_mode(value_of(properties, "api.bluez5.profile")),
                            profile_mode(value_of(properties, "bluetooth.protocol")),
                            profile_mode(card_profile)});
  return t;
}

EndpointTraits classify_windows_endpoint(std::string_view device_path, std::uint64_t rate) {
  EndpointTraits t;
  t.sample_rate = usable_rate(rate);
  std::string path(device_path);
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Windows enumerates a headset's call endpoints under BTHHFENUM, its A2DP ones under BTHENUM
  // and LE Audio under BTHLEDEVICE.
  const bool call = path.find("BTHHFENUM") != std::string::npos;
  t.bluetooth =
      call || path.find("BTHENUM") != std::string::npos || path.find("BTHLE") != std::string::npos;
  t.hands_free = call && !(t.sample_rate && *t.sample_rate >= kWideBandRate);
  return t;
}

std::optional<double> loudest_fraction(std::span<const std::uint32_t> channels, std::uint32_t norm,
                                       std::uint32_t max) {
  if (channels.empty() || norm == 0) return std::nullopt;
  const std::uint32_t loudest = *std::max_element(channels.begin(), channels.end());
  if (loudest > max) return std::nullopt;
  return static_cast<double>(loudest) / norm;
}

bool raise_changes(std::optional<double> volume) { return volume && *volume < 1.0; }

std::optional<std::size_t> endpoint_to_fix(std::span<const AudioDevice> devices,
                                           std::string_view kind, std::string_view label) {
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const AudioDevice& d = devices[i];
    if (d.kind != kind || d.label != label) continue;
    if (d.is_default) return i;
    if (!first) first = i;
  }
  return first;
}

}  // namespace onvela::probes
