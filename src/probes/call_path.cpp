// The STUN burst: RFC 5389's Binding Request and Success Response, the send schedule, and the
// loss, median round trip and jitter of what came back.
#include "probes/call_path.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace onvela::probes {
namespace {

constexpr std::uint16_t kBindingRequest = 0x0001;
constexpr std::uint16_t kBindingSuccess = 0x0101;

// Big-endian, as STUN sends its fields. Nothing here checks bounds, so callers must have tested
// the size first.
std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(read16(b, at)) << 16 | read16(b, at + 2);
}

double milliseconds(std::chrono::microseconds d) { return static_cast<double>(d.count()) / 1000.0; }

int rounded(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

Bytes binding_request(const TransactionId& id) {
  Bytes out = {kBindingRequest >> 8, kBindingRequest & 0xFF, 0, 0};  // no attributes: length 0
  // The cookie goes out most significant byte first: 21 12 A4 42.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(kStunMagicCookie >> shift));
  }
  out.insert(out.end(), id.begin(), id.end());
  return out;
}

std::optional<TransactionId> binding_success_id(std::span<const std::uint8_t> datagram) {
  // This test comes first because the subtraction below would wrap on a shorter datagram and the
  // fixed-offset reads would run past its end.
  if (datagram.size() < kStunHeaderSize) return std::nullopt;
  // The length counts the attributes, which come in whole 32-bit words.
  const std::size_t length = read16(datagram, 2);
  // A 32-byte datagram must state a length of 12; cut-off or trailing bytes make the two disagree.
  if (length != datagram.size() - kStunHeaderSize || length % 4 != 0) return std::nullopt;
  if (read16(datagram, 0) != kBindingSuccess || read32(datagram, 4) != kStunMagicCookie) {
    return std::nullopt;
  }
  TransactionId id;
  std::copy_n(datagram.begin() + 8, id.size(), id.begin());
  return id;
}

TransactionId random_transaction_id() {
  thread_local std::random_device source;
  TransactionId id;
  // Each 32-bit word fills four bytes, so three draws make the 12-byte id; the size must stay a
  // multiple of 4.
  for (std::size_t i = 0; i < id.size(); i += 4) {
    const auto word = static_cast<std::uint32_t>(source());
    for (std::size_t k = 0; k < 4; ++k) id[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return id;
}

int milliseconds_until(TimePoint until) {
  // Rounding down would turn a last 0.4 ms into a time-out of 0, and a caller polling until then
  // would spin.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

BurstResult run_burst(UdpNetwork& net, UdpLink& link, const BurstSchedule& schedule,
                      TimePoint deadline, bool give_up_when_silent) {
  BurstResult out;
  // sent_at and out.round_trips grow together, one entry per request, and index_of maps an id to
  // its place in both.
  std::vector<TimePoint> sent_at;
  std::map<TransactionId, std::size_t> index_of;
  int answered = 0;
  const TimePoint first = net.now();
  const auto count = static_cast<std::size_t>(schedule.requests);

  // Takes whatever comes until `until` (or, with `until_answered`, until every request sent has
  // its answer): only the first answer to a request that was sent counts.
  const auto collect = [&](TimePoint until, bool until_answered) {
    while (net.now() < until && !(until_answered && answered == static_cast<int>(sent_at.size()))) {
      const std::optional<Bytes> datagram = link.receive(until);
      if (!datagram) continue;
      const auto id = binding_success_id(*datagram);
      const auto found = id ? index_of.find(*id) : index_of.end();
      // Malformed datagrams and unknown ids both end up as end(). Skipping repeats keeps the first
      // time and lets `answered` count each request once.
      if (found == index_of.end() || out.round_trips[found->second]) continue;
      out.round_trips[found->second] =
          std::chrono::duration_cast<std::chrono::microseconds>(net.now() - sent_at[found->second]);
      ++answered;
    }
  };

  // A burst cut short by the deadline has entries only for the requests it reached, so the others
  // are not counted as lost.
  for (std::size_t i = 0; i < count && net.now() < deadline; ++i) {
    const TransactionId id = random_transaction_id();
    index_of[id] = i;
    sent_at.push_back(net.now());
    out.round_trips.emplace_back();
    link.send(binding_request(id));
    // Counted from the first send, not the previous one, so a late send does not shift the rest:
    // at 20 ms spacing the third request is due at 40 ms whatever happened before.
    const TimePoint next = first + schedule.spacing * static_cast<int>(i + 1);
    // Passing false keeps the spacing even when every request so far is answered; otherwise the
    // next one would go out early.
    if (i + 1 < count) collect(std::min(next, deadline), false);
  }
  if (sent_at.empty()) return out;
  const TimePoint last_wait = std::min(sent_at.back() + schedule.wait, deadline);
  // With the default schedule the last request leaves at about 980 ms, so a silent server is
  // dropped at 1000 ms instead of 1980 ms.
  if (give_up_when_silent && answered == 0) {
    collect(std::min(first + schedule.wait, last_wait), true);
    if (answered == 0) return out;
  }
  collect(last_wait, true);
  return out;
}

CallPath call_path_from(const std::string& server, const BurstResult& burst) {
  std::vector<double> trips;
  for (const auto& rtt : burst.round_trips) {
    if (rtt) trips.push_back(milliseconds(*rtt));
  }
  CallPath out;
  out.server = server;
  out.sent = static_cast<int>(burst.round_trips.size());
  out.received = static_cast<int>(trips.size());
  const int lost = out.sent - out.received;
  // Rounded to one decimal: 1 lost of 30 gives 33.3, rounded to 33, so 3.3 percent.
  out.loss_percent = out.sent == 0 ? 0.0 : std::round(1000.0 * lost / out.sent) / 10.0;
  if (trips.empty()) return out;

  double change = 0;
  // Must run before the sort, since it compares neighbours in send order; a lost request is
  // skipped and the answers around it are compared. Trips of 10, 14 and 11 ms change by 4 and 3, a
  // mean of 3.5, reported as 4.
  for (std::size_t i = 1; i < trips.size(); ++i) change += std::abs(trips[i] - trips[i - 1]);
  out.jitter_ms = trips.size() < 2 ? 0 : rounded(change / static_cast<double>(trips.size() - 1));

  std::sort(trips.begin(), trips.end());
  const std::size_t mid = trips.size() / 2;
  out.rtt_ms = rounded(trips.size() % 2 == 1 ? trips[mid] : (trips[mid - 1] + trips[mid]) / 2);
  return out;
}

std::optional<CallPath> measure_call_path(UdpNetwork& net, std::span<const StunServer> servers,
                                          const BurstSchedule& schedule, TimePoint deadline) {
  for (std::size_t i = 0; i < servers.size() && net.now() < deadline; ++i) {
    const std::unique_ptr<UdpLink> link = net.open(servers[i].host, servers[i].port, deadline);
    if (!link || net.now() >= deadline) continue;
    // Only a server with another after it may be given up early; the last one gets the full wait.
    const BurstResult burst = run_burst(net, *link, schedule, deadline, i + 1 < servers.size());
    const CallPath path = call_path_from(servers[i].host, burst);
    if (path.received > 0) return path;
  }
  return std::nullopt;
}

}  // namespace onvela::probes
