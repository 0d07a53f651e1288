// Links the Windows build of the system calls: every command must resolve against the _win files.
#include <cstdio>

#include "actions/actions.h"
#include "probes/probes.h"

int main() {
  using namespace onvela::actions;
  using namespace onvela::probes;
  // Each result is only printed, because devices, power and network differ from one machine to the
  // next.
  const auto network = active_network();
  std::printf("%s %s %d %d\n", network.kind.c_str(), network.label.c_str(), camera_in_use(),
              autostart_enabled());
  const auto a = set_autostart(false);
  const auto b = open_privacy_settings("camera");
  // An empty address must be refused, so this is the one call whose failure counts as a pass
  // below.
  const auto c = open_external_url("");
  std::printf("%zu sound endpoints\n", audio_devices().size());
  const auto d = fix_audio_endpoint({"input", "Microphone", AudioFix::kUnmute});
  std::printf("unmute: %s\n", d.ok() ? "done" : d.error().c_str());
  std::printf("on battery: %s\n", computer_state().on_battery.value_or(false) ? "yes" : "no");
  const auto path = network_path();
  std::printf("call path: %s, wifi: %s\n", path.udp ? path.udp->server.c_str() : "none",
              path.wifi ? "known" : "none");
  // Only `a`, `b` and `c` decide the exit code; a failed unmute is printed and still exits 0.
  return a.ok() && b.ok() && !c.ok() ? 0 : 1;
}
