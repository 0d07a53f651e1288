// The call path's burst against simulated servers on a simulated clock: the STUN bytes, the send
// schedule, which answers count, when a server is given up for the next, and the figures.
#include "probes/call_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>

namespace onvela::probes {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Drives the call path probe without a network: a fake network hands out links, keeps a simulated
// clock and records each host opened and each datagram sent. A test picks a responder per host,
// which turns the request's index and bytes into delayed replies, and then compares the result,
// usually as one line of text, with figures worked out by hand. Simulated time moves only when a
// lookup or a receive waits, so end times can be compared exactly. The parser and the figures are
// also tested directly with made-up input, and the lookup test alone runs on the real clock and a
// real thread.
constexpr TransactionId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// A Binding Success Response to `id` with an XOR-MAPPED-ADDRESS, as STUN servers send it; the
// header fields can be spoilt one at a time.
Bytes success(const TransactionId& id, std::uint16_t type = 0x0101,
              std::uint32_t cookie = kStunMagicCookie) {
  // The type goes high byte first. The length of 12 counts what follows the 20-byte header: the
  // attribute's own 4-byte header and its 8-byte value.
  Bytes out = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 12};
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(cookie >> shift));
  out.insert(out.end(), id.begin(), id.end());
  const Bytes mapped = {0x00, 0x20, 0, 8, 0, 0x01, 0xA1, 0x47, 0x5E, 0x12, 0xA4, 0x43};
  out.insert(out.end(), mapped.begin(), mapped.end());
  return out;
}

// The id sits at byte 8, after two bytes of type, two of length and four of cookie. Nothing checks
// the size here, so the request must hold at least 20 bytes.
TransactionId id_of(const Bytes& request) {
  TransactionId id;
  std::copy_n(request.begin() + 8, id.size(), id.begin());
  return id;
}

// What a simulated server sends back for request `index`: each datagram after its delay.
struct Answer {
  microseconds delay;
  Bytes datagram;
};
using Responder = std::function<std::vector<Answer>(int index, const Bytes& request)>;

// The delay is captured by value because the responder outlives this call. Each reply takes its id
// from the request it answers, so it matches whatever ids the burst chooses.
Responder answering_after(microseconds delay) {
  return [delay](int, const Bytes& r) { return std::vector<Answer>{{delay, success(id_of(r))}}; };
}

// Requests are still recorded as sent, but nothing is queued, so each receive runs the clock to
// the end of its wait.
const Responder kSilent = [](int, const Bytes&) { return std::vector<Answer>{}; };

// Sending takes no simulated time. The tests rely on this when they expect requests at exact
// multiples of 20 ms.
class FakeNetwork final : public UdpNetwork {
 public:
  struct Sent {
    std::string host;
    milliseconds at;
    Bytes datagram;
  };

  TimePoint start{};
  TimePoint clock{};
  std::map<std::string, Responder> servers;  // a host missing here fails its lookup
  milliseconds lookup_time{0};
  std::vector<std::string> opened;
  std::vector<Sent> sent;

  TimePoint now() override { return clock; }
  milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(clock - start); }

  std::unique_ptr<UdpLink> open(const std::string& host, std::uint16_t port,
                                TimePoint deadline) override {
    // Recorded before the lookup is decided, so a host whose lookup fails still appears in the
    // list.
    opened.push_back(host + ":" + std::to_string(port));
    // A slow lookup stops at the deadline, and the max keeps the clock from running backwards if
    // the deadline has already passed.
    clock = std::min(clock + lookup_time, std::max(clock, deadline));
    const auto found = servers.find(host);
    // A known host also fails when its lookup used up all the time.
    if (found == servers.end() || clock >= deadline) return nullptr;
    return std::make_unique<Link>(*this, host, found->second);
  }

 private:
  // Each link has its own queue and request count, so indices start at 0 for every server and
  // replies still due from an abandoned one disappear with its link. It keeps a reference to the
  // network, which must outlive it.
  class Link final : public UdpLink {
   public:
    Link(FakeNetwork& net, std::string host, Responder responder)
        : net_(net), host_(std::move(host)), responder_(std::move(responder)) {}
    bool send(std::span<const std::uint8_t> datagram) override {
      const Bytes bytes(datagram.begin(), datagram.end());
      net_.sent.push_back({host_, net_.elapsed(), bytes});
      for (Answer& a : responder_(requests_++, bytes)) {
        // Keyed by arrival time, so replies come out in the order they are due, whatever order the
        // responder listed them in or the requests were sent in.
        queue_.emplace(net_.clock + a.delay, std::move(a.datagram));
      }
      return true;
    }
    std::optional<Bytes> receive(TimePoint until) override {
      // A reply due exactly at `until` is still delivered; only later ones stay queued for another
      // call.
      if (queue_.empty() || queue_.begin()->first > until) {
        net_.clock = std::max(net_.clock, until);
        return std::nullopt;
      }
      auto first = queue_.begin();
      // A reply that fell due earlier is handed over at the present time; the clock is not set
      // back to it.
      net_.clock = std::max(net_.clock, first->first);
      // Moved out before the erase, which destroys the entry.
      Bytes out = std::move(first->second);
      queue_.erase(first);
      return out;
    }

   private:
    FakeNetwork& net_;
    std::string host_;
    Responder responder_;
    int requests_ = 0;
    std::multimap<TimePoint, Bytes> queue_;
  };
};

std::string shown(const std::optional<CallPath>& p) {
  if (!p) return "null";
  char loss[16];
  std::snprintf(loss, sizeof loss, "%.1f", p->loss_percent);
  return p->server + " sent=" + std::to_string(p->sent) +
         " received=" + std::to_string(p->received) + " loss=" + loss +
         " rtt=" + std::to_string(p->rtt_ms) + " jitter=" + std::to_string(p->jitter_ms);
}

// The real list, schedule and deadline.
std::optional<CallPath> measure(FakeNetwork& net) {
  return measure_call_path(net, kStunServers, BurstSchedule{}, net.now() + kCallPathDeadline);
}

TEST(CallPathStun, ABindingRequestIsTheBareHeaderWithTheCookieAndTheId) {
  const Bytes expected = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1,  2,
                          3,    4,    5,    6,    7,    8,    9,    10,   11, 12};
  EXPECT_EQ(binding_request(kId), expected);
}

TEST(CallPathStun, OnlyAWellFormedBindingSuccessResponseGivesItsId) {
  // One byte too many: the header still says 12 while 13 bytes follow it.
  Bytes trailing = success(kId);
  trailing.push_back(0);
  Bytes unpadded = success(kId);
  unpadded.resize(unpadded.size() - 2);
  unpadded[3] = 10;  // a length that matches the datagram but is not whole words
  Bytes header_only = success(kId);
  header_only.resize(kStunHeaderSize);
  header_only[3] = 0;
  Bytes short_one = header_only;
  short_one.pop_back();
  const struct Case {
    const char* what;
    Bytes datagram;
    bool accepted;
  } cases[] = {
      {"a success response", success(kId), true},
      {"a success response without attributes", header_only, true},
      {"an error response", success(kId, 0x0111), false},
      {"a request echoed back", success(kId, 0x0001), false},
      {"an RFC 3489 response (no cookie)", success(kId, 0x0101, 0), false},
      {"a length that does not match the datagram", trailing, false},
      {"a length that is not whole words", unpadded, false},
      {"shorter than a header", short_one, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    const auto id = binding_success_id(c.datagram);
    EXPECT_EQ(id.has_value(), c.accepted) << c.what;
    if (id) {
      EXPECT_EQ(*id, kId) << c.what;
    }
  }
}

// Fifty requests on the schedule, each with an id of its own, and no waiting once all are in.
TEST(CallPathBurst, SendsFiftyRequestsTwentyMillisecondsApartWithFreshIds) {
  FakeNetwork net;
  net.servers["stun.cloudflare.com"] = answering_after(30ms);
  const auto path = measure(net);
  EXPECT_EQ(shown(path), "stun.cloudflare.com sent=50 received=50 loss=0.0 rtt=30 jitter=0");
  EXPECT_EQ(net.opened, std::vector<std::string>{"stun.cloudflare.com:3478"});
  ASSERT_EQ(net.sent.size(), 50u);
  std::set<TransactionId> ids;
  for (std::size_t i = 0; i < net.sent.size(); ++i) {
    EXPECT_EQ(net.sent[i].at, milliseconds(20 * i)) << "request " << i;
    const Bytes& d = net.sent[i].datagram;
    ASSERT_EQ(d.size(), kStunHeaderSize);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 8), Bytes({0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42}));
    ids.insert(id_of(d));
  }
  EXPECT_EQ(ids.size(), 50u) << "a transaction id was used twice";
  EXPECT_EQ(net.elapsed(), 980ms + 30ms) << "the burst waited on after its last answer";
}

// Strays, duplicates, other kinds of message and answers past the wait are not answers.
TEST(CallPathBurst, CountsEachRequestsFirstAnswerOnce) {
  FakeNetwork net;
  // The stray id and the wrong cookie arrive at 10 and 15 ms, before the real answer at 20 ms, so
  // accepting either would show up as a shorter round trip.
  net.servers["stun.cloudflare.com"] = [](int i, const Bytes& r) {
    const TransactionId id = id_of(r);
    TransactionId stray = id;
    stray[11] ^= 0xFF;
    std::vector<Answer> out;
    // It arrives at 1500 ms, before the wait ends at 980 + 1000 = 1980 ms. Request 49's answer
    // would come at 2180 ms.
    if (i == 0) return std::vector<Answer>{{1500ms, success(id)}};   // late, but within the wait
    if (i == 49) return std::vector<Answer>{{1200ms, success(id)}};  // past the wait: lost
    if (i % 10 == 5) return std::vector<Answer>{{10ms, success(id, 0x0111)}};  // an error: lost
    out.push_back({10ms, success(stray)});
    out.push_back({20ms, success(id)});
    out.push_back({25ms, success(id)});                      // a duplicate
    out.push_back({15ms, success(id, 0x0101, 0x12345678)});  // another cookie
    return out;
  };
  const auto path = measure(net);
  ASSERT_TRUE(path);
  // 49 and the five error answers are lost; 0's round trip is in the figures.
  EXPECT_EQ(path->sent, 50);
  EXPECT_EQ(path->received, 44);
  EXPECT_DOUBLE_EQ(path->loss_percent, 12.0);
  EXPECT_EQ(path->rtt_ms, 20);
  // Request 0 comes first in send order, so its long trip makes one difference of 1480 among 43.
  // In arrival order it would fall mid-burst and count twice.
  EXPECT_EQ(path->jitter_ms, 34) << "(1500 - 20) / 43 in send order";
  EXPECT_EQ(net.elapsed(), 980ms + 1000ms);
}

// In the first case the median of 10, 20, 30 and 40 is 25. Jitter skips the loss: steps of 20, 10
// and 20 average 16.7, shown as 17. The last case shows rounding happens at the end: a 500 µs
// median gives 1, and steps of 200 and 100 µs average 150 µs, giving 0.
TEST(CallPathFigures, LossMedianAndJitterInSendOrder) {
  const auto ms = [](int n) { return std::optional<microseconds>(milliseconds(n)); };
  const std::optional<microseconds> lost;
  const struct Case {
    std::vector<std::optional<microseconds>> trips;
    const char* expected;
  } cases[] = {
      {{ms(10), ms(30), ms(20), lost, ms(40)}, "sent=5 received=4 loss=20.0 rtt=25 jitter=17"},
      {{ms(20), lost, lost}, "sent=3 received=1 loss=66.7 rtt=20 jitter=0"},
      {{ms(20), ms(21), lost}, "sent=3 received=2 loss=33.3 rtt=21 jitter=1"},
      {{ms(5), ms(50), ms(5), ms(50)}, "sent=4 received=4 loss=0.0 rtt=28 jitter=45"},
      {{microseconds(400), microseconds(600), microseconds(500)},
       "sent=3 received=3 loss=0.0 rtt=1 jitter=0"},
  };
  for (const Case& c : cases) {
    const std::string s = shown(call_path_from("s", BurstResult{c.trips}));
    // Drops the server name "s" and the space after it.
    EXPECT_EQ(s.substr(2), c.expected);
  }
}

// A server that answers none of its requests within the wait of its first is left for the next;
// the answer comes within the deadline whatever the servers do.
TEST(CallPathServers, TheNextServerWhenOneIsSilentAndNullWhenAllAre) {
  const Responder tenth_lost = [](int i, const Bytes& r) {
    if (i % 10 == 3) return std::vector<Answer>{};
    return std::vector<Answer>{{12ms, success(id_of(r))}};
  };
  // Request 45 leaves at 900 ms and is answered at 940 ms, just inside the first request's wait of
  // 1000 ms, so the server is kept although 45 of 50 are lost.
  const Responder only_late_ones = [](int i, const Bytes& r) {
    if (i < 45) return std::vector<Answer>{};
    return std::vector<Answer>{{40ms, success(id_of(r))}};
  };
  const struct Case {
    const char* what;
    std::map<std::string, Responder> servers;
    const char* expected;
    std::vector<std::string> opened;
    milliseconds ended;
  } cases[] = {
      {"the first answers a tenth less",
       {{"stun.cloudflare.com", tenth_lost}, {"stun.l.google.com", answering_after(1ms)}},
       "stun.cloudflare.com sent=50 received=45 loss=10.0 rtt=12 jitter=0",
       {"stun.cloudflare.com:3478"},
       980ms + 1000ms},
      {"the first answers only its last requests: it is kept",
       {{"stun.cloudflare.com", only_late_ones}, {"stun.l.google.com", answering_after(1ms)}},
       "stun.cloudflare.com sent=50 received=5 loss=90.0 rtt=40 jitter=0",
       {"stun.cloudflare.com:3478"},
       980ms + 1000ms},
      {"the first is silent",
       {{"stun.cloudflare.com", kSilent}, {"stun.l.google.com", answering_after(25ms)}},
       "stun.l.google.com sent=50 received=50 loss=0.0 rtt=25 jitter=0",
       {"stun.cloudflare.com:3478", "stun.l.google.com:19302"},
       1000ms + 980ms + 25ms},
      {"the first's lookup fails",
       {{"stun.l.google.com", answering_after(25ms)}},
       "stun.l.google.com sent=50 received=50 loss=0.0 rtt=25 jitter=0",
       {"stun.cloudflare.com:3478", "stun.l.google.com:19302"},
       980ms + 25ms},
      {"both are silent",
       {{"stun.cloudflare.com", kSilent}, {"stun.l.google.com", kSilent}},
       "null",
       {"stun.cloudflare.com:3478", "stun.l.google.com:19302"},
       kCallPathDeadline},
      {"the last is silent: its whole wait",
       {{"stun.l.google.com", kSilent}},
       "null",
       {"stun.cloudflare.com:3478", "stun.l.google.com:19302"},
       980ms + 1000ms},
      {"no lookup succeeds",
       {},
       "null",
       {"stun.cloudflare.com:3478", "stun.l.google.com:19302"},
       0ms},
  };
  for (const Case& c : cases) {
    // A fresh network for each case starts the clock at zero with empty records.
    FakeNetwork net;
    net.servers = c.servers;
    EXPECT_EQ(shown(measure(net)), c.expected) << c.what;
    EXPECT_EQ(net.opened, c.opened) << c.what;
    EXPECT_EQ(net.elapsed(), c.ended) << c.what;
  }
}

// Slow lookups eat into the same deadline: the second burst is cut there, never past it.
TEST(CallPathServers, SlowLookupsEndTheBurstAtTheDeadline) {
  // The first lookup ends at 400 ms, the silent server is left at 1400 ms, and the second lookup
  // ends at 1800 ms.
  FakeNetwork net;
  net.lookup_time = 400ms;
  net.servers = {{"stun.cloudflare.com", kSilent}, {"stun.l.google.com", answering_after(5ms)}};
  const auto path = measure(net);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->server, "stun.l.google.com");
  EXPECT_EQ(net.elapsed(), kCallPathDeadline);
  // Sent from 1800 ms on, every 20 ms, until the deadline.
  EXPECT_EQ(path->sent, 25);
  // The 24th request, sent at 2260 ms, is answered at 2265 ms, before the 25th leaves at 2280 ms.
  // The bound leaves open whether the last answer beats the deadline.
  EXPECT_GE(path->received, 24);

  // This host would answer, but its lookup outlasts the deadline, so no link is opened and the
  // clock stops at the deadline.
  FakeNetwork hung;
  hung.lookup_time = 5000ms;
  hung.servers = {{"stun.cloudflare.com", answering_after(5ms)}};
  EXPECT_EQ(shown(measure(hung)), "null");
  EXPECT_EQ(hung.elapsed(), kCallPathDeadline);
}

TEST(CallPathLookup, AnswersByTheDeadlineEvenWhenTheLookupHangs) {
  const auto start = SteadyClock::now();
  // The lookup's thread can still be running after the call returns, so the flag is shared: the
  // lambda's copy keeps it alive whichever side finishes last.
  auto hung = std::make_shared<std::atomic<bool>>(false);
  const auto got = lookup_until<int>(
      [hung] {
        while (!hung->load()) std::this_thread::sleep_for(1ms);
        return std::optional<int>(1);
      },
      start + 50ms);
  EXPECT_FALSE(got);
  // A wide margin over the 50 ms deadline, because this runs in real time on a machine that may be
  // busy.
  EXPECT_LT(SteadyClock::now() - start, 1s);
  hung->store(true);  // lets the left thread end
  EXPECT_EQ(lookup_until<int>([] { return std::optional<int>(7); }, SteadyClock::now() + 10s), 7);
}

}  // namespace
}  // namespace onvela::probes
