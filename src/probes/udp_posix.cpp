// The call path's network on POSIX systems: getaddrinfo, one connected UDP socket, and poll with
// the burst's deadlines.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "probes/call_path.h"

namespace onvela::probes {
namespace {

// A resolved address, as getaddrinfo gives it.
struct Address {
  int family = 0;
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// An empty optional means the lookup failed; the entries keep the resolver's order.
std::optional<std::vector<Address>> resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  std::vector<Address> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    address.family = a->ai_family;
    // Copied out because freeaddrinfo releases the whole list, including the addresses it points
    // to.
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    out.push_back(address);
  }
  ::freeaddrinfo(found);
  return out;
}

// Owns the descriptor from construction on. Copying is ruled out because two owners would close
// the same number twice.
class PosixLink final : public UdpLink {
 public:
  explicit PosixLink(int fd) : fd_(fd) {}
  ~PosixLink() override { ::close(fd_); }
  PosixLink(const PosixLink&) = delete;
  PosixLink& operator=(const PosixLink&) = delete;

  // True means the kernel took the whole datagram, not that it reached the server.
  bool send(std::span<const std::uint8_t> datagram) override {
    return ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(datagram.size());
  }

  std::optional<Bytes> receive(TimePoint until) override {
    for (;;) {
      // The remaining time is worked out afresh on each pass, so interruptions and socket errors
      // do not extend the wait.
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, milliseconds_until(until));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      // A datagram longer than 1500 bytes is cut to that size by recv.
      Bytes buffer(1500);
      // Poll can also wake for a pending error, so recv must not block past the deadline. A result
      // of 0 is an empty datagram and is returned as such.
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n >= 0) {
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
      }
      // An ICMP error for an earlier request (ECONNREFUSED) is that request's loss, not the end.
      if (SteadyClock::now() >= until) return std::nullopt;
    }
  }

 private:
  int fd_;
};

class PosixNetwork final : public UdpNetwork {
 public:
  TimePoint now() override { return SteadyClock::now(); }

  std::unique_ptr<UdpLink> open(const std::string& host, std::uint16_t port,
                                TimePoint deadline) override {
    // The lambda holds its own copies of host and port, so it does not depend on this call's
    // arguments staying alive.
    const auto addresses =
        lookup_until<std::vector<Address>>([host, port] { return resolve(host, port); }, deadline);
    if (!addresses) return nullptr;
    for (const Address& a : *addresses) {
      // Addresses are tried in order until one connects. Connecting a UDP socket sends nothing, so
      // success shows a usable local route, not a server that answers.
      const int fd = ::socket(a.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      // Connected: only the server's datagrams arrive, and its ICMP errors reach this socket.
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0) {
        return std::make_unique<PosixLink>(fd);
      }
      ::close(fd);
    }
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<UdpNetwork> system_udp_network() { return std::make_unique<PosixNetwork>(); }

}  // namespace onvela::probes
