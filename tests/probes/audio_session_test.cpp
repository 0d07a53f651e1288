// What the PulseAudio probe reads from real servers; tests/probes/audio_session.sh sets each up
// (none at all, then a private PipeWire with virtual devices) and runs one suite against it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "probes/probes.h"

namespace onvela::probes {
namespace {

std::string shown(const AudioDevice& d) {
  return d.kind + " \"" + d.label + "\"" + (d.is_default ? " default" : "") +
         (d.bluetooth ? " bluetooth" : "") + (d.hands_free ? " hands-free" : "") + " " +
         (d.sample_rate ? std::to_string(*d.sample_rate) : "null");
}

std::vector<AudioDevice> timed_probe(std::chrono::milliseconds& took) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<AudioDevice> devices = audio_devices();
  took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
  std::printf("the probe answered %zu endpoints in %lld ms\n", devices.size(),
              static_cast<long long>(took.count()));
  return devices;
}

TEST(NoSoundServer, TheListIsEmptyAtOnce) {
  std::chrono::milliseconds took;
  EXPECT_TRUE(timed_probe(took).empty());
  EXPECT_LT(took, std::chrono::milliseconds(100));
}

// The server's own monitors of the two outputs are sources too, and are left out.
TEST(SoundServer, EveryEndpointWithItsBluetoothModeAndRate) {
  std::chrono::milliseconds took;
  std::vector<std::string> got;
  for (const AudioDevice& d : timed_probe(took)) got.push_back(shown(d));
  std::sort(got.begin(), got.end());
  const std::vector<std::string> expected = {
      R"(input "USB Mic" 48000)",
      R"(input "WH-1000 Headset" default bluetooth hands-free 8000)",
      R"(output "Buds Stereo" bluetooth 48000)",
      R"(output "Desk Speakers" default 48000)",
  };
  EXPECT_EQ(got, expected);
  EXPECT_LT(took, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace onvela::probes
