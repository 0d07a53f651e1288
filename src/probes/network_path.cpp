// network_path: the call path's burst and the Wi-Fi signal, asked at the same time.
#include <future>

#include "probes/call_path.h"

namespace onvela::probes {

NetworkPath network_path() {
  std::future<std::optional<WifiSignal>> wifi = std::async(std::launch::async, wifi_signal);
  NetworkPath out;
  const std::unique_ptr<UdpNetwork> net = system_udp_network();
  out.udp = measure_call_path(*net, kStunServers, BurstSchedule{}, net->now() + kCallPathDeadline);
  out.wifi = wifi.get();
  return out;
}

}  // namespace onvela::probes
