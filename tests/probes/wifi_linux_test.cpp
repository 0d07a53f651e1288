// The Wi-Fi signal on Linux: a stand-in NetworkManager (stand_ins/network_manager.py) on a private
// system bus, the kernel's /proc/net/wireless as a fixture, and a fixture route table and sysfs
// saying which interface the default route leaves through.
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.h"
#include "private_bus.h"
#include "probes/probes_linux.h"

namespace onvela::probes {
namespace {
using testing::Buses;
using testing::described;
using testing::FixtureTree;
using testing::StandIn;

// /proc/net/wireless as the kernel prints it, with wlan0 at link quality 54 (of iwconfig's 70).
constexpr const char* kWireless =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
    "wlp2s0: 0000   70.  -40.  -256        0      0      0      0      0        0\n"
    " wlan0: 0000   54.  -56.  -256        0      0      0      0     12        0\n";

// A root whose default route leaves through `route` (wlan0 is wireless, eth0 Ethernet).
void write_system(const FixtureTree& tree, const std::string& route, const char* wireless) {
  tree.write(
      "proc/net/route",
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" +
          route + "\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
  tree.mkdir("sys/class/net/wlan0/wireless");
  tree.write("sys/class/net/wlan0/type", "1\n");
  tree.write("sys/class/net/eth0/type", "1\n");
  if (wireless != nullptr) tree.write("proc/net/wireless", wireless);
}

std::string shown(const std::optional<WifiSignal>& w) {
  if (!w) return "null";
  return (w->ssid ? "ssid=\"" + *w->ssid + "\" " : std::string("no ssid ")) +
         "signal=" + std::to_string(w->signal);
}

class WifiLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    // scripts/setup installs both: their absence is a broken machine, not a reason to skip.
    ASSERT_TRUE(g_file_test("/usr/bin/dbus-daemon", G_FILE_TEST_IS_EXECUTABLE));
    ASSERT_TRUE(g_file_test(testing::kPython, G_FILE_TEST_IS_EXECUTABLE));
  }
  FixtureTree tree;
};

TEST_F(WifiLinux, NetworkManagersAccessPointElseTheKernelsLinkQuality) {
  const struct Case {
    std::vector<StandIn> services;
    std::string route;
    const char* wireless;
    const char* expected;
  } cases[] = {
      {{{"network_manager.py", "--strength", "28"}},
       "wlan0",
       kWireless,
       "ssid=\"Home 5G\" signal=28"},
      {{{"network_manager.py", "--strength", "80", "--ssid", "Caf\xC3\xA9"}},
       "wlan0",
       kWireless,
       "ssid=\"Caf\xC3\xA9\" signal=80"},
      // Bytes that are not UTF-8 are shown as U+FFFD; a hidden network gives no SSID.
      {{{"network_manager.py", "--strength", "80", "--ssid-hex", "43616fe9"}},
       "wlan0",
       nullptr,
       "ssid=\"Cao\xEF\xBF\xBD\" signal=80"},
      {{{"network_manager.py", "--strength", "61", "--ssid-hex", ""}},
       "wlan0",
       nullptr,
       "no ssid signal=61"},
      // NetworkManager does not say: the kernel's figure, without a name
      {{}, "wlan0", kWireless, "no ssid signal=77"},
      {{{"network_manager.py", "--no-primary"}}, "wlan0", kWireless, "no ssid signal=77"},
      {{{"network_manager.py", "--no-access-point"}}, "wlan0", kWireless, "no ssid signal=77"},
      {{{"network_manager.py", "--interface", "wlan1"}}, "wlan0", kWireless, "no ssid signal=77"},
      {{}, "wlan0", nullptr, "null"},
      {{}, "wlan0", "Inter-| sta-|   Quality\n", "null"},
      // The default route is not wireless: no Wi-Fi answer, whatever NetworkManager says
      {{{"network_manager.py", "--strength", "28"}}, "eth0", kWireless, "null"},
  };
  for (const Case& c : cases) {
    const std::string what =
        (c.services.empty() ? std::string("no NetworkManager") : described(c.services[0])) +
        " via " + c.route + (c.wireless ? "" : ", no /proc/net/wireless");
    FixtureTree root;
    write_system(root, c.route, c.wireless);
    Buses buses;
    ASSERT_TRUE(buses.start(c.services)) << what;
    WifiSources sources{root.root(), buses.system.address(), std::chrono::seconds(10)};
    EXPECT_EQ(shown(read_wifi_signal(sources)), c.expected) << what;
  }
}

// A hung NetworkManager or a bus that is not there costs the deadline at most.
TEST_F(WifiLinux, AHungOrMissingNetworkManagerFallsBackInTime) {
  write_system(tree, "wlan0", kWireless);
  Buses buses;
  ASSERT_TRUE(buses.start({{"network_manager.py", "--hang"}}));
  const std::string addresses[] = {buses.system.address(),
                                   "unix:path=" + (tree.root() / "no-bus").string(), ""};
  for (const std::string& address : addresses) {
    const WifiSources sources{tree.root(), address, std::chrono::milliseconds(200)};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shown(read_wifi_signal(sources)), "no ssid signal=77") << address;
    // The margin is for a loaded machine, not a target.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << address;
  }
}

TEST(WifiLinkQuality, ScaledFromIwconfigsSeventyAndHeldToAHundred) {
  const struct Case {
    const char* text;
    const char* interface;
    std::optional<int> expected;
  } cases[] = {
      {kWireless, "wlan0", 77},
      {kWireless, "wlp2s0", 100},
      {kWireless, "wlan", std::nullopt},
      {kWireless, "lan0", std::nullopt},
      {" wlan0: 0000   94.  -16.  -256  0 0 0 0 0 0\n", "wlan0", 100},  // a driver out of 100
      {" wlan0: 0000   0.  -110.  -256  0 0 0 0 0 0\n", "wlan0", 0},
      {" wlan0: 0000\n", "wlan0", std::nullopt},
      {"", "wlan0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wireless_link_signal(c.text, c.interface), c.expected)
        << c.interface << " in " << c.text;
  }
}

}  // namespace
}  // namespace onvela::probes
