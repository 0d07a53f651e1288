// The Linux network and camera readers against fixture /proc and /sys trees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "fixture.h"
#include "probes/probes_linux.h"

namespace onvela::probes {
namespace {
using testing::FixtureTree;

// The column names show what the positions in route() stand for: Flags is the fourth field, Metric
// the seventh and Mask the eighth.
const std::string kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Destination and mask are hexadecimal with their bytes in little-endian order, so the mask
// 00FFFFFF covers the first three bytes of an address. Flags are hexadecimal bits: 1 for a route
// that is up, 2 for one through a gateway. The gateway itself is fixed because no case depends on
// it.
std::string route(const std::string& iface, const std::string& dest, const std::string& flags,
                  int metric, const std::string& mask) {
  return iface + "\t" + dest + "\t0101A8C0\t" + flags + "\t0\t0\t" + std::to_string(metric) + "\t" +
         mask + "\t0\t0\t0\n";
}

// A default route needs both destination and mask to be zero; the cases with a narrower mask or a
// real destination end up offline. Flags 0003 mean up and through a gateway.
std::string default_route(const std::string& iface, int metric) {
  return route(iface, "00000000", "0003", metric, "00000000");
}

// sysfs entries for the interface kinds the classifier tells apart.
void wifi(const FixtureTree& t, const std::string& name) {
  // Wi-Fi interfaces report the same link type, 1, as wired Ethernet. Only the phy80211 folder, or
  // the wireless folder in another case, sets them apart.
  t.write("sys/class/net/" + name + "/type", "1\n");
  t.mkdir("sys/class/net/" + name + "/phy80211");
}
// Has link type 1 but no wireless folder, and its uevent has no DEVTYPE line, so nothing marks it
// as a special kind.
void ethernet(const FixtureTree& t, const std::string& name) {
  t.write("sys/class/net/" + name + "/type", "1\n");
  t.write("sys/class/net/" + name + "/uevent", "INTERFACE=" + name + "\nIFINDEX=2\n");
}

// The route picks the interface and sysfs then gives its kind. With metrics 600 and 100 the second
// route wins although it is listed later, and a route without the up bit is passed over even at
// metric 0. The label is the interface name, or "Offline" when no route qualifies.
TEST(ActiveNetworkLinux, ReadsTheLowestMetricDefaultRoute) {
  struct Case {
    std::string name, routes;
    std::function<void(const FixtureTree&)> sysfs;
    std::string kind, label;
  } cases[] = {
      {"wifi", default_route("wlp2s0", 600), [](auto& t) { wifi(t, "wlp2s0"); }, "wifi", "wlp2s0"},
      {"wireless extensions", default_route("wlan0", 0),
       [](auto& t) {
         t.write("sys/class/net/wlan0/type", "1\n"), t.mkdir("sys/class/net/wlan0/wireless");
       },
       "wifi", "wlan0"},
      {"lowest metric wins", default_route("wlan0", 600) + default_route("enp3s0", 100),
       [](auto& t) { wifi(t, "wlan0"), ethernet(t, "enp3s0"); }, "ethernet", "enp3s0"},
      {"wireguard", default_route("enp3s0", 100) + default_route("wg0", 50),
       [](auto& t) {
         ethernet(t, "enp3s0");
         // Link type 65534 does not settle the kind: the modem case has it too and must be
         // "other". The DEVTYPE line makes this one a VPN.
         t.write("sys/class/net/wg0/type", "65534\n");
         t.write("sys/class/net/wg0/uevent", "DEVTYPE=wireguard\nINTERFACE=wg0\n");
       },
       "vpn", "wg0"},
      {"tun", default_route("tun0", 0),
       [](auto& t) {
         t.write("sys/class/net/tun0/type", "65534\n"),
             t.write("sys/class/net/tun0/tun_flags", "0x1001\n");
       },
       "vpn", "tun0"},
      {"tap", default_route("tap0", 0),
       [](auto& t) {
         // A tap device has link type 1 like a wired card, so tun_flags has to outweigh the type
         // or this would come out as "ethernet".
         t.write("sys/class/net/tap0/type", "1\n"),
             t.write("sys/class/net/tap0/tun_flags", "0x1002\n");
       },
       "vpn", "tap0"},
      {"ppp", default_route("ppp0", 0),
       [](auto& t) { t.write("sys/class/net/ppp0/type", "512\n"); }, "vpn", "ppp0"},
      {"modem", default_route("wwan0", 0),
       [](auto& t) {
         t.write("sys/class/net/wwan0/type", "65534\n"),
             t.write("sys/class/net/wwan0/uevent", "DEVTYPE=wwan\n");
       },
       "other", "wwan0"},
      {"other link type", default_route("ib0", 0),
       [](auto& t) { t.write("sys/class/net/ib0/type", "32\n"); }, "other", "ib0"},
      {"route that is down",
       route("enp3s0", "00000000", "0002", 0, "00000000") + default_route("wlan0", 900),
       [](auto& t) { ethernet(t, "enp3s0"), wifi(t, "wlan0"); }, "wifi", "wlan0"},
      {"no default route", route("enp3s0", "0000A8C0", "0001", 0, "00FFFFFF"),
       [](auto& t) { ethernet(t, "enp3s0"); }, "offline", "Offline"},
      {"default destination, narrower mask", route("enp3s0", "00000000", "0001", 0, "000000FF"),
       [](auto& t) { ethernet(t, "enp3s0"); }, "offline", "Offline"},
      {"no routes at all", "", [](auto&) {}, "offline", "Offline"},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case keeps interfaces and routes of earlier cases from leaking into
    // this one.
    FixtureTree tree;
    tree.write("proc/net/route", kRouteHeader + c.routes);
    c.sysfs(tree);
    const auto info = network_from_system(tree.root());
    EXPECT_EQ(info.kind, c.kind) << c.name;
    EXPECT_EQ(info.label, c.label) << c.name;
  }
}

// A missing table differs from an empty one. With no file the state is unknown and gives "other",
// whereas a readable table without a default route gives "offline".
TEST(ActiveNetworkLinux, AnUnreadableRouteTableIsNeutral) {
  FixtureTree tree;
  const auto info = network_from_system(tree.root());
  EXPECT_EQ(info.kind, "other");
  EXPECT_EQ(info.label, "Network");
}

struct Process {
  long pid, ppid;
  std::string comm;
  std::vector<std::string> fds;
};

// Writes the stat line as the kernel lays it out: pid, name in parentheses, state, parent pid. The
// parent links are what ties a process to our tree.
void add_process(const FixtureTree& t, const Process& p) {
  const auto dir = "proc/" + std::to_string(p.pid);
  t.write(dir + "/stat", std::to_string(p.pid) + " (" + p.comm + ") S " + std::to_string(p.ppid) +
                             " 1 1 0 -1 4194560 0 0 0 0\n");
  t.mkdir(dir + "/fd");
  // The links may dangle, as "socket:[123]" does, because it is the link's text that names what a
  // descriptor holds.
  for (size_t i = 0; i < p.fds.size(); ++i) t.link(dir + "/fd/" + std::to_string(i), p.fds[i]);
}

TEST(CameraInUseLinux, CountsOnlyProcessesOutsideOurTree) {
  const long self = 100;
  const Process us{self, 1, "onvela", {"/dev/null", "socket:[123]"}};
  const Process web{101, self, "WebKitWebProcess", {"/dev/video0", "pipe:[9]"}};
  // The name is chosen to mislead: the stat line reads "102 (helper) S 1) S 101". Stopping at the
  // first closing parenthesis would give parent 1 and count our own grandchild as another program,
  // so the name must end at the last one.
  const Process grandchild{102, 101, "helper) S 1", {"/dev/video1"}};
  const Process editor{200, 1, "editor", {"/dev/null", "/home/u/notes.txt"}};
  const Process meeting{300, 1, "meeting app", {"/dev/null", "/dev/video2"}};
  // Holds a media device and a sound device but no /dev/video node, so it must not count as using
  // a camera.
  const Process media{400, 1, "pipewire", {"/dev/media0", "/dev/snd/pcmC0D0c"}};
  struct Case {
    std::string name;
    std::vector<Process> processes;
    bool in_use;
  } cases[] = {
      {"nobody holds a camera", {us, editor, media}, false},
      {"only our own tree does", {us, web, grandchild, editor}, false},
      {"another program does", {us, web, editor, meeting}, true},
      {"another program alone", {meeting}, true},
  };
  for (const auto& c : cases) {
    FixtureTree tree;
    for (const auto& p : c.processes) add_process(tree, p);
    // Entries of /proc that are not numbered processes, one a file and one a folder, must not
    // disturb the scan.
    tree.write("proc/self", "not a process folder");
    tree.mkdir("proc/net");
    EXPECT_EQ(video_device_held_by_other(tree.root() / "proc", self), c.in_use) << c.name;
  }
}

TEST(CameraInUseLinux, PassesOverProcessesItCannotRead) {
  FixtureTree tree;
  add_process(tree, {300, 1, "meeting", {"/dev/video0"}});
  tree.mkdir("proc/400");  // no stat, no fd folder: a process that just ended
  tree.write("proc/500/stat", "garbage");
  EXPECT_TRUE(video_device_held_by_other(tree.root() / "proc", 100));
  // A /proc that cannot be listed gives false rather than an error.
  EXPECT_FALSE(video_device_held_by_other(tree.root() / "missing", 100));
}

// Only a running recording from a microphone by a program outside our own tree is a call.
TEST(MicrophoneHeldByOther, OnlyARunningMicrophoneRecordingOfAnotherProgram) {
  // Stands in for the process tree check, so this test needs no /proc fixture.
  const auto ours = [](long pid) { return pid == 100 || pid == 101; };
  // A recording is filled by position: whether it is a speaker's monitor, whether it is paused,
  // and its pid. Pid 0 means the server named no process, and it counts as another program.
  const struct {
    const char* name;
    std::vector<Recording> recordings;
    bool in_use;
  } cases[] = {
      {"nothing records", {}, false},
      {"another program, a microphone", {{false, false, 4242}}, true},
      {"a process the server does not name", {{false, false, 0}}, true},
      {"our web engine", {{false, false, 101}}, false},
      {"a speaker's monitor", {{true, false, 4242}}, false},
      {"paused", {{false, true, 4242}}, false},
      {"ours, then another's", {{false, false, 100}, {false, false, 4242}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(microphone_held_by_other(c.recordings, ours), c.in_use) << c.name;
  }
}

}  // namespace
}  // namespace onvela::probes
