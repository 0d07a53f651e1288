// The call path's network on Windows: Winsock's getaddrinfo, one connected UDP socket, and
// WSAPoll with the burst's deadlines.
#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "probes/call_path.h"

namespace onvela::probes {
namespace {

struct Address {
  int family = 0;
  sockaddr_storage storage{};
  int length = 0;
};

// Winsock stays started for the process: a lookup left running past its deadline still uses it.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::optional<std::vector<Address>> resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  std::vector<Address> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    address.family = a->ai_family;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = static_cast<int>(a->ai_addrlen);
    out.push_back(address);
  }
  freeaddrinfo(found);
  return out;
}

class WinLink final : public UdpLink {
 public:
  explicit WinLink(SOCKET s) : socket_(s) {}
  ~WinLink() override { closesocket(socket_); }
  WinLink(const WinLink&) = delete;
  WinLink& operator=(const WinLink&) = delete;

  bool send(std::span<const std::uint8_t> datagram) override {
    return ::send(socket_, reinterpret_cast<const char*>(datagram.data()),
                  static_cast<int>(datagram.size()), 0) == static_cast<int>(datagram.size());
  }

  std::optional<Bytes> receive(TimePoint until) override {
    for (;;) {
      WSAPOLLFD p{socket_, POLLRDNORM, 0};
      const int ready = WSAPoll(&p, 1, milliseconds_until(until));
      if (ready <= 0) return std::nullopt;
      Bytes buffer(1500);
      const int n =
          recv(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
      if (n >= 0) {
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
      }
      // An ICMP error for an earlier request is that request's loss, not the end; nothing more
      // to read yet waits in the next poll.
      if (SteadyClock::now() >= until) return std::nullopt;
    }
  }

 private:
  SOCKET socket_;
};

class WinNetwork final : public UdpNetwork {
 public:
  TimePoint now() override { return SteadyClock::now(); }

  std::unique_ptr<UdpLink> open(const std::string& host, std::uint16_t port,
                                TimePoint deadline) override {
    if (!winsock_started()) return nullptr;
    const auto addresses =
        lookup_until<std::vector<Address>>([host, port] { return resolve(host, port); }, deadline);
    if (!addresses) return nullptr;
    for (const Address& a : *addresses) {
      const SOCKET s = WSASocketW(a.family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
      if (s == INVALID_SOCKET) continue;
      // A readiness WSAPoll reports for an ICMP error must not leave recv waiting.
      u_long non_blocking = 1;
      ioctlsocket(s, FIONBIO, &non_blocking);
      // Refused requests are lost requests: no WSAECONNRESET on the socket for each.
      BOOL report_resets = FALSE;
      DWORD returned = 0;
      WSAIoctl(s, SIO_UDP_CONNRESET, &report_resets, sizeof report_resets, nullptr, 0, &returned,
               nullptr, nullptr);
      if (connect(s, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0) {
        return std::make_unique<WinLink>(s);
      }
      closesocket(s);
    }
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<UdpNetwork> system_udp_network() { return std::make_unique<WinNetwork>(); }

}  // namespace onvela::probes
