// Reading sound endpoints: Bluetooth or not, and the narrow-band call mode, from what PulseAudio,
// PipeWire's PulseAudio server and Windows say about them.
#include "probes/audio.h"

#include <gtest/gtest.h>

#include <chrono>

#include "probes/probes.h"

namespace onvela::probes {
namespace {

// Folds the three traits into one string, so a table row can state them together and a failure
// prints them all: Bluetooth, hands-free and 8000 give "bluetooth hands-free 8000". Hands-free is
// printed for a wired endpoint too, so that a contradictory result fails its row instead of being
// hidden.
std::string shown(const EndpointTraits& t) {
  // An absent rate prints as "null", which keeps unknown apart from a literal 0.
  return std::string(t.bluetooth ? "bluetooth" : "wired") + (t.hands_free ? " hands-free" : "") +
         " " + (t.sample_rate ? std::to_string(*t.sample_rate) : "null");
}

// Two questions are answered in turn. Bluetooth comes from the endpoint's own properties: the
// exact bus name, or a bluez5 or bluetooth.protocol key, even with an empty value. Only then can a
// profile, protocol, codec or card profile mean call mode, which is why the PCI card in
// "headset_head_unit" stays wired. LE Audio signs and a wide-band rate overrule those hints: msbc
// at 16000 is hands-free, msbc at 48000 is not.
TEST(PulseEndpoint, BluetoothAndCallModeFromPropertiesCardProfileAndRate) {
  struct Case {
    const char* what;
    // What the server says of the endpoint itself; these entries alone can make it Bluetooth.
    PropertyMap properties;
    // The profile of the card behind the endpoint, empty where the row gives none. It can add call
    // mode to a Bluetooth endpoint, but "bap-duplex" among the properties outweighs a
    // "headset-head-unit" here.
    const char* card_profile;
    // 0 stands for unknown and comes out as "null". So does 4294967295, the largest 32-bit value,
    // and it must be dropped before the wide-band test: otherwise the cvsd row would lose its
    // hands-free mark.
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
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
  // description tells which one failed.
  for (const Case& c : cases) {
    EXPECT_EQ(shown(classify_pulse_endpoint(c.properties, c.card_profile, c.rate)), c.expected)
        << c.what;
  }
}

// The enumerator name in the device path decides, in either case: bthhfenum, bthenum and
// bthledevice are Bluetooth, hdaudio and usb are wired. Only bthhfenum can mean call mode, and the
// rate still has a say: 16000 is hands-free there, 32000 is not.
TEST(WindowsEndpoint, BluetoothAndCallModeFromTheAdapterDevice) {
  struct Case {
    // May be empty when no adapter path is known; the endpoint then counts as wired and keeps its
    // rate.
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

// Whatever the machine has (Wine has no sound devices; a build machine may have no sound server),
// the probe answers a well-formed list in time.
TEST(AudioDevices, TheSystemsListIsWellFormedAndQuick) {
  // The steady clock cannot jump when the system time is set, so the measured span is real.
  const auto start = std::chrono::steady_clock::now();
  const std::vector<AudioDevice> devices = audio_devices();
  // A generous bound, as the sound system under test is whatever this machine has.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // An empty list passes: the loop checks the form of what is there, not that anything is.
  for (const AudioDevice& d : devices) {
    EXPECT_TRUE(d.kind == "input" || d.kind == "output") << d.kind;
    // Hands-free implies Bluetooth, the same rule the wired rows of the tables above keep.
    EXPECT_FALSE(d.hands_free && !d.bluetooth) << d.label;
  }
}

}  // namespace
}  // namespace onvela::probes
