// What the PulseAudio probe reads from real servers, and what its fixes change there;
// tests/probes/audio_session.sh sets each up (none at all, then a private PipeWire with virtual
// devices) and runs one suite against it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "probes/probes.h"

namespace onvela::probes {
namespace {

using Clock = std::chrono::steady_clock;

std::string shown(const AudioDevice& d) {
  return d.kind + " \"" + d.label + "\"" + (d.is_default ? " default" : "") +
         (d.bluetooth ? " bluetooth" : "") + (d.hands_free ? " hands-free" : "") + " " +
         (d.sample_rate ? std::to_string(*d.sample_rate) : "null");
}

std::vector<AudioDevice> timed_probe(std::chrono::milliseconds& took) {
  const auto start = Clock::now();
  std::vector<AudioDevice> devices = audio_devices();
  took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf("the probe answered %zu endpoints in %lld ms\n", devices.size(),
              static_cast<long long>(took.count()));
  return devices;
}

TEST(NoSoundServer, TheListIsEmptyAndAFixIsRefusedAtOnce) {
  std::chrono::milliseconds took;
  EXPECT_TRUE(timed_probe(took).empty());
  EXPECT_LT(took, std::chrono::milliseconds(100));
  const auto start = Clock::now();
  const Status fixed = fix_audio_endpoint({"input", "USB Mic", AudioFix::kUnmute});
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(fixed.ok() ? "fixed" : fixed.error(), "No sound server answered");
  EXPECT_FALSE(microphone_in_use());
}

// The script runs these with nothing recording, with a recording of a speaker's monitor, and with
// another program recording from a microphone.
TEST(MicrophoneIdle, NoOtherProgramRecordsAMicrophone) { EXPECT_FALSE(microphone_in_use()); }

TEST(MicrophoneRecorded, AnotherProgramRecordsAMicrophone) {
  const auto start = Clock::now();
  EXPECT_TRUE(microphone_in_use());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250));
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

// The script's endpoints, in the order of Levels: two mono sources, then two stereo sinks.
constexpr std::pair<const char*, const char*> kEndpoints[] = {
    {"source", "usb_mic"}, {"source", "headset_mic"}, {"sink", "buds_a2dp"}, {"sink", "desk"}};

// Each endpoint's mute and channel volumes as pactl sets and shows them: "muted 30% 60%".
using Levels = std::array<std::string, 4>;

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    ::pclose(p);
  }
  return out;
}

Levels pactl_levels() {
  Levels out;
  const std::regex percent("[0-9]+%");
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto [kind, name] = kEndpoints[i];
    const std::string get = std::string("pactl get-") + kind;
    const bool muted = output_of(get + "-mute " + name).find("yes") != std::string::npos;
    out[i] = muted ? "muted" : "on";
    const std::string volume = output_of(get + "-volume " + name);
    for (std::sregex_iterator it(volume.begin(), volume.end(), percent), end; it != end; ++it) {
      out[i] += " " + it->str();
    }
  }
  return out;
}

// The levels once they read `expected`, or as they are after five seconds: PipeWire applies a
// change a moment after it acknowledged it.
Levels settled(const Levels& expected) {
  const auto until = Clock::now() + std::chrono::seconds(5);
  Levels got = pactl_levels();
  while (got != expected && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = pactl_levels();
  }
  return got;
}

// Sets every endpoint as a user's mixer would, and waits until the server says so.
void set_levels(const Levels& levels) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto [kind, name] = kEndpoints[i];
    const bool muted = levels[i].starts_with("muted");
    const std::string volumes = levels[i].substr(levels[i].find(' ') + 1);
    const std::string set = std::string("pactl set-") + kind;
    ASSERT_EQ(std::system((set + "-mute " + name + (muted ? " 1" : " 0")).c_str()), 0);
    ASSERT_EQ(std::system((set + "-volume " + name + " " + volumes).c_str()), 0);
  }
  ASSERT_EQ(settled(levels), levels);
}

TEST(SoundServer, MuteAndTheLoudestChannelOfSourcesAndSinks) {
  ASSERT_NO_FATAL_FAILURE(set_levels({"muted 5%", "on 100%", "on 150% 150%", "muted 30% 60%"}));
  std::vector<std::string> got;
  for (const AudioDevice& d : audio_devices()) {
    got.push_back(d.kind + " \"" + d.label + "\" " +
                  (d.muted ? (*d.muted ? "muted" : "on") : "null") + " " +
                  (d.volume ? std::to_string(std::lround(*d.volume * 100)) + "%" : "null"));
  }
  std::sort(got.begin(), got.end());
  const std::vector<std::string> expected = {
      R"(input "USB Mic" muted 5%)",
      R"(input "WH-1000 Headset" on 100%)",
      R"(output "Buds Stereo" on 150%)",
      R"(output "Desk Speakers" muted 60%)",
  };
  EXPECT_EQ(got, expected);
}

// A fix reaches the one endpoint named, and changes nothing else there or elsewhere.
TEST(SoundServer, AFixChangesTheNamedEndpointOnly) {
  const struct Case {
    const char* what;
    Levels before;
    EndpointFix fix;
    const char* answer;  // "null" or the error
    Levels after;
  } cases[] = {
      {"unmuting a microphone",
       {"muted 5%", "muted 20%", "muted 100% 100%", "muted 100% 100%"},
       {"input", "USB Mic", AudioFix::kUnmute},
       "null",
       {"on 5%", "muted 20%", "muted 100% 100%", "muted 100% 100%"}},
      {
          "raising a quiet microphone, which stays muted",
          {"muted 5%", "on 20%", "on 40% 40%", "on 30% 30%"},
          {"input", "USB Mic", AudioFix::kRaise},
          "null",
          {"muted 100%", "on 20%", "on 40% 40%", "on 30% 30%"},
      },
      {"unmuting a speaker",
       {"muted 100%", "muted 100%", "muted 100% 100%", "muted 30% 30%"},
       {"output", "Desk Speakers", AudioFix::kUnmute},
       "null",
       {"muted 100%", "muted 100%", "muted 100% 100%", "on 30% 30%"}},
      {"raising a quiet speaker: every channel to 100 %",
       {"on 5%", "on 20%", "muted 40% 40%", "on 30% 60%"},
       {"output", "Desk Speakers", AudioFix::kRaise},
       "null",
       {"on 5%", "on 20%", "muted 40% 40%", "on 100% 100%"}},
      {"raising never lowers a boosted speaker",
       {"on 5%", "on 20%", "on 150% 150%", "on 30% 30%"},
       {"output", "Buds Stereo", AudioFix::kRaise},
       "null",
       {"on 5%", "on 20%", "on 150% 150%", "on 30% 30%"}},
      {"raising leaves a speaker whose louder channel is at 100 %",
       {"on 5%", "on 20%", "on 40% 40%", "on 30% 100%"},
       {"output", "Desk Speakers", AudioFix::kRaise},
       "null",
       {"on 5%", "on 20%", "on 40% 40%", "on 30% 100%"}},
      {"an unknown label",
       {"muted 5%", "muted 20%", "muted 40% 40%", "muted 30% 30%"},
       {"input", "Studio Mic", AudioFix::kUnmute},
       "No such sound device",
       {"muted 5%", "muted 20%", "muted 40% 40%", "muted 30% 30%"}},
      {"a label of the other kind",
       {"muted 5%", "muted 20%", "muted 40% 40%", "muted 30% 30%"},
       {"output", "USB Mic", AudioFix::kUnmute},
       "No such sound device",
       {"muted 5%", "muted 20%", "muted 40% 40%", "muted 30% 30%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(set_levels(c.before));
    const auto start = Clock::now();
    const Status fixed = fix_audio_endpoint(c.fix);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(fixed.ok() ? "null" : fixed.error(), c.answer);
    EXPECT_EQ(settled(c.after), c.after);
  }
}

}  // namespace
}  // namespace onvela::probes
