#pragma once
// The call path: a burst of STUN Binding Requests (RFC 5389) over one UDP socket, the answers
// matched to what was sent, and the loss, round trip and jitter they show. Portable: the clock and
// the socket sit behind UdpNetwork, so the schedule and the counting are tested without a network.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "probes/probes.h"

namespace onvela::probes {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Bytes = std::vector<std::uint8_t>;
using TransactionId = std::array<std::uint8_t, 12>;

inline constexpr std::uint32_t kStunMagicCookie = 0x2112A442;
inline constexpr std::size_t kStunHeaderSize = 20;

struct StunServer {
  const char* host;
  std::uint16_t port;
};

// The one list, tried in this order.
inline constexpr StunServer kStunServers[] = {
    {"stun.cloudflare.com", 3478},
    {"stun.l.google.com", 19302},
};

struct BurstSchedule {
  int requests = 50;
  std::chrono::milliseconds spacing{20};
  // How long answers are awaited after the last request; a server that has answered none of its
  // requests this long after its first is taken for silent, and the next one is tried.
  std::chrono::milliseconds wait{1000};
};

// network_path's bound: the UDP part ends by then, leaving the rest of the command's budget for
// the thread hand-off and the reply.
inline constexpr std::chrono::milliseconds kCallPathDeadline{2300};

// A Binding Request: the 20-byte header alone (no attributes), with `id` as its transaction id.
Bytes binding_request(const TransactionId& id);

// The transaction id of a well-formed Binding Success Response; nullopt for anything else.
std::optional<TransactionId> binding_success_id(std::span<const std::uint8_t> datagram);

// A fresh random transaction id.
TransactionId random_transaction_id();

// One UDP socket connected to one server.
class UdpLink {
 public:
  virtual ~UdpLink() = default;
  // False when the system refused the datagram; the request then counts as lost.
  virtual bool send(std::span<const std::uint8_t> datagram) = 0;
  // The next datagram from the server, waiting until `until` at most; nullopt when none came.
  virtual std::optional<Bytes> receive(TimePoint until) = 0;
};

class UdpNetwork {
 public:
  virtual ~UdpNetwork() = default;
  virtual TimePoint now() = 0;
  // A socket to `host`:`port`, answering by `deadline`; null when the lookup fails or is not done
  // by then, or no socket could be made.
  virtual std::unique_ptr<UdpLink> open(const std::string& host, std::uint16_t port,
                                        TimePoint deadline) = 0;
};

// What one burst to one server saw: each request's round trip, in send order, unset when it was
// not answered.
struct BurstResult {
  std::vector<std::optional<std::chrono::microseconds>> round_trips;
};

// Sends the burst over `link` and collects the answers until the wait is over, every request is
// answered, or `deadline` passes. With `give_up_when_silent`, a server silent a whole wait after
// the first request is left at once.
BurstResult run_burst(UdpNetwork& net, UdpLink& link, const BurstSchedule& schedule,
                      TimePoint deadline, bool give_up_when_silent);

// The answer's figures for a burst with at least one answer.
CallPath call_path_from(const std::string& server, const BurstResult& burst);

// The burst to each server of `servers` in turn until one answers; nullopt when none did by
// `deadline`.
std::optional<CallPath> measure_call_path(UdpNetwork& net, std::span<const StunServer> servers,
                                          const BurstSchedule& schedule, TimePoint deadline);

// Whole milliseconds from now until `until`, rounded up and never below 0: a poll's time-out.
int milliseconds_until(TimePoint until);

// The system's own network: its lookup, UDP sockets and steady clock (udp_posix.cpp, udp_win.cpp).
std::unique_ptr<UdpNetwork> system_udp_network();

// Runs a blocking `lookup` on a thread of its own and waits for it until `deadline`; a lookup still
// running then is left to end by itself, and its answer is dropped.
template <class T>
std::optional<T> lookup_until(std::function<std::optional<T>()> lookup, TimePoint deadline) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, lookup = std::move(lookup)] {
    std::optional<T> value = lookup();
    const std::lock_guard lock(shared->mutex);
    shared->value = std::move(value);
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_until(lock, deadline, [&] { return shared->finished; })) return {};
  return std::move(shared->value);
}

}  // namespace onvela::probes
