// The call path's Winsock code under Wine: the burst against the muddling STUN responder that
// native.sh starts on the loopback address (its port in ONVELA_STUN_PORT), a port where nothing
// listens, and the WLAN API asked without failing.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string>

#include "check_win.h"
#include "probes/call_path.h"

using namespace onvela::probes;

namespace {

// A loopback UDP port that was free a moment ago: nothing listens there now.
std::uint16_t unused_port() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  closesocket(s);
  return ntohs(a.sin_port);
}

std::optional<CallPath> measure(std::uint16_t port, SteadyClock::duration& took) {
  const std::unique_ptr<UdpNetwork> net = system_udp_network();
  const StunServer servers[] = {{"127.0.0.1", port}};
  const TimePoint start = net->now();
  auto path = measure_call_path(*net, servers, BurstSchedule{}, start + kCallPathDeadline);
  took = net->now() - start;
  return path;
}

long long ms(SteadyClock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

int wmain() {
  const char* port_text = std::getenv("ONVELA_STUN_PORT");
  WCHECK(port_text != nullptr, "ONVELA_STUN_PORT is not set");
  const auto port = static_cast<std::uint16_t>(std::atoi(port_text ? port_text : "0"));

  SteadyClock::duration took{};
  const auto answered = measure(port, took);
  WCHECK(answered.has_value(), "the responder on port %u was not heard", port);
  if (answered) {
    std::printf("responder: sent %d, received %d, loss %.1f %%, %d ms, jitter %d ms, in %lld ms\n",
                answered->sent, answered->received, answered->loss_percent, answered->rtt_ms,
                answered->jitter_ms, ms(took));
    WCHECK(answered->server == "127.0.0.1", "server %s", answered->server.c_str());
    WCHECK(answered->sent == 50 && answered->received == 50,
           "strays or duplicates counted: sent %d received %d", answered->sent, answered->received);
    WCHECK(answered->loss_percent == 0.0, "loss %.1f", answered->loss_percent);
  }

  std::fflush(stdout);
  // The refused requests come back as socket errors: the burst still runs to its end, unanswered.
  const auto silent = measure(unused_port(), took);
  std::printf("no server: %s in %lld ms\n", silent ? "answered" : "null", ms(took));
  WCHECK(!silent.has_value(), "a port where nothing listens answered");
  WCHECK(took < kCallPathDeadline + std::chrono::milliseconds(200), "took %lld ms", ms(took));

  std::fflush(stdout);
  const auto wifi = wifi_signal();
  std::printf("wifi: %s\n", wifi ? std::to_string(wifi->signal).c_str() : "null");
  WCHECK(!wifi || (wifi->signal >= 0 && wifi->signal <= 100), "signal %d", wifi->signal);
  return onvela::wintest::finish("network_path");
}
