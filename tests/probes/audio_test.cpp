// Reading sound endpoints: Bluetooth or not, the narrow-band call mode and the volume, from what
// PulseAudio, PipeWire's PulseAudio server and Windows say about them; and which endpoint a fix
// acts on.
#include "probes/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "probes/probes.h"

namespace onvela::probes {
namespace {

// Flattens the traits into one string, so a table row compares all three fields at once and a
// mismatch prints readably: bluetooth, hands_free and 8000 give "bluetooth hands-free 8000". An
// absent rate prints as "null", which keeps it apart from a rate of 0. The hands-free part is
// printed whatever the bluetooth flag says, so a wired endpoint taken for the call mode would show
// up as "wired hands-free" and fail its row.
std::string shown(const EndpointTraits& t) {
  return std::string(t.bluetooth ? "bluetooth" : "wired") + (t.hands_free ? " hands-free" : "") +
         " " + (t.sample_rate ? std::to_string(*t.sample_rate) : "null");
}

// The rows pin how the sources of evidence rank. The call mode needs a Bluetooth endpoint, a
// headset-like profile, protocol or codec, and a narrow enough rate: msbc at 16000 is hands-free,
// msbc at 48000 is not. What the endpoint says of itself outweighs the card: bap-duplex at 16000
// stays out of the call mode although the card profile is headset-head-unit.
TEST(PulseEndpoint, BluetoothAndCallModeFromPropertiesCardProfileAndRate) {
  struct Case {
    const char* what;
    PropertyMap properties;
    const char* card_profile;
    // In Hz as the server reports it. 0 stands for unknown and must come out as null, and so must
    // an absurd 4294967295; the cvsd row shows that dropping such a rate does not drop the
    // hands-free verdict, which rests on the codec.
    std::uint64_t rate;
    const char* expected;
  } cases[] = {
      // PipeWire's spelling
      {"PipeWire HFP, cvsd, 8 kHz",
       {{"device.api", "bluez5"},
        {"api.bluez5.profile", "headset-head-unit"},
        {"api.bluez5.codec", "cvsd"}},
       "headset-head-unit",
       8000,
       "bluetooth hands-free 8000"},
      {"PipeWire HFP, msbc, 16 kHz",
       {{"device.bus", "bluetooth"}, {"api.bluez5.codec", "msbc"}},
       "",
       16000,
       "bluetooth hands-free 16000"},
      {"PipeWire HFP with LC3-SWB keeps the profile's name but is wide-band",
       {{"device.bus", "bluetooth"},
        {"api.bluez5.profile", "headset-head-unit"},
        {"api.bluez5.codec", "lc3_swb"}},
       "headset-head-unit",
       32000,
       "bluetooth 32000"},
      {"LC3 is LE Audio even when the rate is unknown",
       {{"api.bluez5.codec", "lc3"}, {"api.bluez5.profile", "headset-head-unit"}},
       "",
       0,
       "bluetooth null"},
      {"LE Audio duplex profile",
       {{"api.bluez5.profile", "bap-duplex"}},
       "headset-head-unit",
       16000,
       "bluetooth 16000"},
      {"the audio-gateway end of HFP",
       {{"api.bluez5.profile", "audio-gateway"}},
       "",
       8000,
       "bluetooth hands-free 8000"},
      {"PipeWire card profile alone",
       {{"device.bus", "bluetooth"}},
       "headset-head-unit-msbc",
       16000,
       "bluetooth hands-free 16000"},
      {"PipeWire A2DP sink",
       {{"device.bus", "bluetooth"},
        {"api.bluez5.profile", "a2dp-sink"},
        {"api.bluez5.codec", "sbc"}},
       "a2dp-sink-sbc",
       48000,
       "bluetooth 48000"},
      {"a wide-band rate is never the call mode",
       {{"device.bus", "bluetooth"}, {"api.bluez5.codec", "msbc"}},
       "",
       48000,
       "bluetooth 48000"},
      // PulseAudio's spelling
      {"PulseAudio card in headset_head_unit",
       {{"device.bus", "bluetooth"}},
       "headset_head_unit",
       8000,
       "bluetooth hands-free 8000"},
      {"PulseAudio card in handsfree_head_unit",
       {{"device.bus", "bluetooth"}, {"bluetooth.protocol", "handsfree_head_unit"}},
       "handsfree_head_unit",
       16000,
       "bluetooth hands-free 16000"},
      {"PulseAudio protocol alone",
       {{"bluetooth.protocol", "hfp_hf"}},
       "",
       8000,
       "bluetooth hands-free 8000"},
      {"PulseAudio headset audio gateway",
       {{"bluetooth.protocol", "headset_audio_gateway"}},
       "",
       8000,
       "bluetooth hands-free 8000"},
      {"PulseAudio card in a2dp_sink",
       {{"device.bus", "bluetooth"}, {"bluetooth.protocol", "a2dp_sink"}},
       "a2dp_sink",
       44100,
       "bluetooth 44100"},
      {"PulseAudio A2DP source (a phone playing into the computer)",
       {{"bluetooth.protocol", "a2dp_source"}},
       "a2dp_source",
       0,
       "bluetooth null"},
      // Not Bluetooth: a card profile that reads as a call mode says nothing about a wire
      {"USB headset", {{"device.bus", "usb"}, {"device.api", "alsa"}}, "", 48000, "wired 48000"},
      {"PCI sound card in a profile named like a headset's",
       {{"device.bus", "pci"}},
       "headset_head_unit",
       8000,
       "wired 8000"},
      {"no properties at all", {}, "", 0, "wired null"},
      // Odd values
      {"empty values", {{"device.bus", ""}, {"api.bluez5.profile", ""}}, "", 0, "bluetooth null"},
      {"an unknown profile",
       {{"device.bus", "bluetooth"}, {"api.bluez5.profile", "walkie-talkie"}},
       "off",
       8000,
       "bluetooth 8000"},
      {"a rate no server gives",
       {{"device.bus", "bluetooth"}, {"api.bluez5.codec", "cvsd"}},
       "",
       4294967295u,
       "bluetooth hands-free null"},
      {"bus spelled otherwise",
       {{"device.bus", "Bluetooth "}},
       "headset_head_unit",
       8000,
       "wired 8000"},
  };
  // EXPECT, not ASSERT: a failing row is named by its `what` and the remaining rows still run.
  for (const Case& c : cases) {
    EXPECT_EQ(shown(classify_pulse_endpoint(c.properties, c.card_profile, c.rate)), c.expected)
        << c.what;
  }
}

// Here the enumerator in the adapter's path carries the evidence, matched without regard to case.
// bthhfenum means Bluetooth and, at 8000 or 16000, the call mode; at 32000 the same enumerator
// gives plain "bluetooth 32000". bthenum and bthledevice are Bluetooth only, and hdaudio and usb
// are wired.
TEST(WindowsEndpoint, BluetoothAndCallModeFromTheAdapterDevice) {
  struct Case {
    const char* path;
    std::uint64_t rate;
    const char* expected;
  } cases[] = {
      {R"({2}.\\?\bthhfenum#{0000111e-0000-1000-8000-00805f9b34fb}_vid&0002054c_pid&0d58#8&2)",
       16000, "bluetooth hands-free 16000"},
      {R"({2}.\\?\BTHHFENUM#{0000111E-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002#8&1)", 8000,
       "bluetooth hands-free 8000"},
      // HFP's super-wide-band (LC3-SWB) endpoint hangs off the same enumerator
      {R"({2}.\\?\bthhfenum#{0000111e-0000-1000-8000-00805f9b34fb}_vid&0002#8&3)", 32000,
       "bluetooth 32000"},
      {R"({2}.\\?\bthenum#{0000110b-0000-1000-8000-00805f9b34fb}_vid&0002054c#7&2)", 48000,
       "bluetooth 48000"},
      {R"({2}.\\?\bthledevice#{0000184e-0000-1000-8000-00805f9b34fb}_dev_vid&02#9&1)", 48000,
       "bluetooth 48000"},
      {R"({2}.\\?\hdaudio#func_01&ven_10ec&dev_0236&subsys_102808b9#4&1#{6994ad04})", 48000,
       "wired 48000"},
      {R"({2}.\\?\usb#vid_046d&pid_0a44&mi_00#7&2#{6994ad04-93ef-11d0-a3cc-00a0c9223196})", 44100,
       "wired 44100"},
      {"", 0, "wired null"},
      {"", 48000, "wired 48000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(classify_windows_endpoint(c.path, c.rate)), c.expected) << c.path;
  }
}

// PulseAudio's scale: 0x10000 is 100 %, and no valid channel is above 0x7fffffff.
TEST(PulseVolume, TheLoudestChannelAsAFractionOfTheSystemsHundredPercent) {
  // Both are passed in as arguments, so the function itself is not tied to this scale. kMax + 1u
  // in the table is 0x80000000, which still fits 32 bits and so is a true out-of-range reading,
  // not a wrapped one.
  constexpr std::uint32_t kNorm = 0x10000, kMax = 0x7fffffff;
  const struct Case {
    std::vector<std::uint32_t> channels;
    // nullopt means the volume is unknown, which differs from 0.0, a known silence. One invalid
    // channel voids the whole reading: {0x10000, 0x80000000} gives nullopt, not the 1.0 of its
    // valid channel.
    std::optional<double> expected;
  } cases[] = {
      {{kNorm}, 1.0},
      {{kNorm / 4, kNorm / 8}, 0.25},
      {{kNorm / 8, kNorm / 4}, 0.25},  // the right channel is the louder one
      {{0, 0}, 0.0},
      {{kNorm * 3 / 2, kNorm}, 1.5},  // boosted above 100 %: reported as it is
      {{kMax}, static_cast<double>(kMax) / kNorm},
      {{kNorm, kMax + 1u}, std::nullopt},  // an invalid reading says nothing
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing doubles exactly works here: kNorm is a power of two and the channels have at most
    // 31 bits, so the quotients carry no rounding, as in 0x4000 / 0x10000 = 0.25.
    EXPECT_EQ(loudest_fraction(c.channels, kNorm, kMax), c.expected)
        << ::testing::PrintToString(c.channels);
  }
  // A scale whose hundred percent is 0 gives no fraction; without a check ahead of the division, 5
  // / 0 would come out as infinity.
  EXPECT_EQ(loudest_fraction(std::vector<std::uint32_t>{5}, 0, kMax), std::nullopt);
}

// The bound is strict: 0.999 is raised, 1.0 is not, and 1.5 is left alone because setting it to
// 100 % would lower it. An unknown volume counts as no change for the same reason: nothing shows
// that 100 % would be a raise.
TEST(RaiseVolume, OnlyAKnownVolumeBelowHundredPercentIsBroughtUp) {
  const std::pair<std::optional<double>, bool> cases[] = {
      {0.0, true}, {0.05, true}, {0.999, true}, {1.0, false}, {1.5, false}, {std::nullopt, false},
  };
  for (const auto& [volume, changes] : cases) {
    EXPECT_EQ(raise_changes(volume), changes) << ::testing::PrintToString(volume);
  }
}

// Two identical headsets share a label: the system's default among them is the one in use.
TEST(EndpointToFix, TheLabelOfTheKindPreferringTheDefault) {
  // Sets just the three fields the choice depends on; the others keep the defaults of AudioDevice.
  const auto device = [](const char* kind, const char* label, bool is_default) {
    AudioDevice d;
    d.kind = kind;
    d.label = label;
    d.is_default = is_default;
    return d;
  };
  // The order is part of the test, since the expected values are indices into this list. The
  // default input "Headset" stands at 3, behind its twin at 1, so a plain first match would answer
  // 1 and fail. Append new devices at the end, or renumber the table below.
  const std::vector<AudioDevice> devices = {
      device("output", "Headset", false),  // 0
      device("input", "Headset", false),   // 1
      device("input", "USB Mic", false),   // 2
      device("input", "Headset", true),    // 3
      device("output", "Twin", false),     // 4
      device("output", "Twin", false),     // 5
      device("input", "", false),          // 6
  };
  const struct Case {
    const char* kind;
    const char* label;
    // An index into `devices`, or nullopt when no device has both this kind and this label.
    std::optional<std::size_t> expected;
  } cases[] = {
      {"input", "Headset", 3},
      {"output", "Headset", 0},
      {"input", "USB Mic", 2},
      {"output", "Twin", 4},
      {"output", "USB Mic", std::nullopt},
      {"input", "headset", std::nullopt},
      {"input", "Headset ", std::nullopt},
      {"input", "", 6},
      {"speaker", "Twin", std::nullopt},
  };
  // Labels match exactly: neither "headset" nor "Headset " finds "Headset". When no match is the
  // default, the first one wins, so "Twin" gives 4 and not 5.
  for (const Case& c : cases) {
    EXPECT_EQ(endpoint_to_fix(devices, c.kind, c.label), c.expected)
        << c.kind << " \"" << c.label << "\"";
  }
  EXPECT_EQ(endpoint_to_fix({}, "input", "Headset"), std::nullopt);
}

// Whatever the machine has (Wine has no sound devices; a build machine may have no sound server),
// the probe answers a well-formed list in time, and a fix of a device that is not there changes
// nothing and says why.
TEST(AudioDevices, TheSystemsListIsWellFormedAndQuick) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<AudioDevice> devices = audio_devices();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // With no devices the loop has nothing to check, so a machine without sound passes this part.
  for (const AudioDevice& d : devices) {
    EXPECT_TRUE(d.kind == "input" || d.kind == "output") << d.kind;
    // The call mode is a Bluetooth mode, so hands_free without bluetooth would contradict itself.
    EXPECT_FALSE(d.hands_free && !d.bluetooth) << d.label;
    if (d.volume) {
      // A wide sanity range, not a cap at 100 %: a speaker boosted to 1.5 is well-formed. A volume
      // that could not be read is skipped by the condition above.
      EXPECT_TRUE(*d.volume >= 0 && *d.volume < 16) << d.label << " " << *d.volume;
    }
  }
  const auto fixing = std::chrono::steady_clock::now();
  // This runs against the machine's real devices, so the label must be one that no device bears: a
  // match could really raise somebody's microphone.
  const Status fixed =
      fix_audio_endpoint({"input", "Onvela: no such microphone", AudioFix::kRaise});
  EXPECT_LT(std::chrono::steady_clock::now() - fixing, std::chrono::seconds(1));
  // Stops the test here on success, because the checks below read the error text.
  ASSERT_FALSE(fixed.ok());
  EXPECT_FALSE(fixed.error().empty());
  // An empty list can also mean that no sound server answered, which has its own message. Only a
  // listed device proves the system was reachable, and then the reason must be the missing label.
  if (!devices.empty()) {
    EXPECT_EQ(fixed.error(), "No such sound device");
  }
}

}  // namespace
}  // namespace onvela::probes
