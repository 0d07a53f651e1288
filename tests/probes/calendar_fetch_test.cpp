// The portable rules of fetching a calendar address, against a scripted server: which addresses
// are fetched and as what, which redirects are followed, the caps, and the reasons the user reads,
// none of which may hold the address.
#include "probes/calendar_fetch.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace onvela::probes {
namespace {

using namespace std::chrono_literals;
using Outcome = HttpExchange::Outcome;

TEST(CalendarFetch, AddressesFetchedAndRefused) {
  struct Case {
    const char* address;
    std::optional<std::string> fetched;
  };
  const Case cases[] = {
      {"https://calendar.example.com/a.ics", "https://calendar.example.com/a.ics"},
      {"webcal://calendar.example.com/a.ics?k=1", "https://calendar.example.com/a.ics?k=1"},
      {"HTTPS://Calendar.example.com/a.ics", "https://Calendar.example.com/a.ics"},
      {"WebCal://example.com", "https://example.com"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"http://calendar.example.com/a.ics", std::nullopt},
      {"webcals://calendar.example.com/a.ics", std::nullopt},
      {"ftp://calendar.example.com/a.ics", std::nullopt},
      {"calendar.example.com/a.ics", std::nullopt},
      {"https:calendar.example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https:///a.ics", std::nullopt},
      {"https://user@/a.ics", std::nullopt},
      {"https://:443/a.ics", std::nullopt},
      {" https://calendar.example.com/a.ics", std::nullopt},
      {"https://calendar.example.com/a b.ics", std::nullopt},
      {"", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calendar_https_address(c.address), c.fetched) << c.address;
  }
}

TEST(CalendarFetch, RedirectTargets) {
  // Has a directory, a file name and a query, so the rows show which part each form replaces:
  // "x.ics" keeps /cal/ and drops the old query, "?k=2" keeps the path as well. Resolving only
  // builds the target; http and webcal come back as they are, and fetch_calendar is what refuses
  // them.
  const std::string base = "https://a.example.com/cal/feed.ics?k=1";
  const std::pair<const char*, const char*> cases[] = {
      {"https://b.example.com/x.ics", "https://b.example.com/x.ics"},
      {"http://b.example.com/x.ics", "http://b.example.com/x.ics"},
      {"//b.example.com/x.ics", "https://b.example.com/x.ics"},
      {"/other/x.ics", "https://a.example.com/other/x.ics"},
      {"x.ics", "https://a.example.com/cal/x.ics"},
      {"x.ics?k=2", "https://a.example.com/cal/x.ics?k=2"},
      {"?k=2", "https://a.example.com/cal/feed.ics?k=2"},
      {"webcal://b.example.com/x.ics", "webcal://b.example.com/x.ics"},
  };
  for (const auto& [location, target] : cases) {
    EXPECT_EQ(resolve_location(base, location), target) << location;
  }
  // A base without any path still needs the slash between host and file name.
  EXPECT_EQ(resolve_location("https://a.example.com", "x.ics"), "https://a.example.com/x.ics");
}

// A server that answers each address from a table and records what was asked of it.
class ScriptedServer final : public HttpsGetter {
 public:
  // Keyed by the exact address, so a test also proves how fetch_calendar spells its requests.
  std::map<std::string, HttpExchange> answers;
  std::vector<std::string> asked;
  std::chrono::milliseconds delay{0};
  std::size_t max_bytes_seen = 0;

  // The deadline is a point in time, not a duration, so the requests of one redirect chain can
  // share it. max_bytes is only recorded: a scripted body is returned whole even when it is
  // longer.
  HttpExchange get(const std::string& address, std::chrono::steady_clock::time_point deadline,
                   std::size_t max_bytes) override {
    // Recorded before the delay, so a request that then times out is counted too.
    asked.push_back(address);
    max_bytes_seen = max_bytes;
    if (delay > 0ms) {
      // An answer that would come too late is not given: the wait ends at the deadline and reports
      // a timeout, so tests take no longer than the limit they set.
      if (std::chrono::steady_clock::now() + delay > deadline) {
        std::this_thread::sleep_until(deadline);
        return {Outcome::kTimedOut};
      }
      std::this_thread::sleep_for(delay);
    }
    const auto it = answers.find(address);
    // An address nobody scripted answers 404, so a stray request shows up as "HTTP 404" in the
    // result as well as in `asked`.
    return it == answers.end() ? HttpExchange{Outcome::kAnswered, 404} : it->second;
  }
};

HttpExchange ok(std::string body) { return {Outcome::kAnswered, 200, "", std::move(body)}; }
// The target goes into the exchange as the server would send it, so it may be relative, like
// "/y.ics".
HttpExchange moved(std::string to, int status = 302) { return {Outcome::kAnswered, status, to}; }

// Part of the path of kFeed, as in private calendar addresses where knowing the address is enough
// to read it. The tests search for this piece in what the user would see.
constexpr char kSecret[] = "s3cr3t-t0ken";
const std::string kFeed = std::string("https://cal.example.com/private-") + kSecret + "/basic.ics";

TEST(CalendarFetch, AnswersAndReasons) {
  struct Case {
    const char* name;
    std::string address;
    std::map<std::string, HttpExchange> answers;
    // The "!" lets one string hold either outcome, so a body that happens to read like an error
    // cannot pass for one.
    std::string expected;  // the body, or the error after "!"
    // The full list in order; empty means the address was refused before anything was sent.
    std::vector<std::string> asked;
  };
  const std::string other = "https://other.example.com/x.ics";
  const Case cases[] = {
      {"the body", kFeed, {{kFeed, ok("BEGIN:VCALENDAR")}}, "BEGIN:VCALENDAR", {kFeed}},
      {"webcal fetched over https",
       "webcal://cal.example.com/private-s3cr3t-t0ken/basic.ics",
       {{kFeed, ok("X")}},
       "X",
       {kFeed}},
      {"http refused before any request",
       "http://cal.example.com/a.ics",
       {},
       "!Use an https:// or webcal:// address.",
       {}},
      {"any 2xx", kFeed, {{kFeed, {Outcome::kAnswered, 203, "", "Y"}}}, "Y", {kFeed}},
      {"not found", kFeed, {{kFeed, {Outcome::kAnswered, 404}}}, "!HTTP 404", {kFeed}},
      {"server error", kFeed, {{kFeed, {Outcome::kAnswered, 500}}}, "!HTTP 500", {kFeed}},
      {"a redirect without a Location",
       kFeed,
       {{kFeed, {Outcome::kAnswered, 302}}},
       "!HTTP 302",
       {kFeed}},
      {"not modified is no body",
       kFeed,
       {{kFeed, {Outcome::kAnswered, 304}}},
       "!HTTP 304",
       {kFeed}},
      {"redirect to https followed",
       kFeed,
       {{kFeed, moved(other, 301)}, {other, ok("Z")}},
       "Z",
       {kFeed, other}},
      {"redirect to http refused",
       kFeed,
       {{kFeed, moved("http://other.example.com/x.ics")}},
       "!It redirected to an address that is not https://.",
       {kFeed}},
      {"redirect to webcal refused",
       kFeed,
       {{kFeed, moved("webcal://other.example.com/x.ics")}},
       "!It redirected to an address that is not https://.",
       {kFeed}},
      {"a relative redirect stays on https",
       kFeed,
       {{kFeed, moved("/y.ics", 307)}, {"https://cal.example.com/y.ics", ok("R")}},
       "R",
       {kFeed, "https://cal.example.com/y.ics"}},
      {"unreachable",
       kFeed,
       {{kFeed, {Outcome::kUnreachable}}},
       "!The server could not be reached.",
       {kFeed}},
      {"too large", kFeed, {{kFeed, {Outcome::kTooLarge}}}, "!It is larger than 10 MB.", {kFeed}},
      {"timed out", kFeed, {{kFeed, {Outcome::kTimedOut}}}, "!It took longer than 20 s.", {kFeed}},
      {"invalid UTF-8 replaced, byte order mark dropped",
       kFeed,
       {{kFeed, ok("\xEF\xBB\xBF"
                   "A\xFF"
                   "B")}},
       "A\xEF\xBF\xBD"
       "B",
       {kFeed}},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    server.answers = c.answers;
    const Result<std::string> got = fetch_calendar(server, c.address);
    const std::string seen = got ? got.value() : "!" + got.error();
    EXPECT_EQ(seen, c.expected) << c.name;
    EXPECT_EQ(server.asked, c.asked) << c.name;
    // Checked in every row, so a new error message that quotes the address fails here, even where
    // its row was updated to expect it.
    EXPECT_EQ(seen.find(kSecret), std::string::npos) << c.name;
  }
}

TEST(CalendarFetch, RedirectsEndAfterFive) {
  ScriptedServer server;
  // Builds a chain in which each address n redirects to n + 1. The entry for 5 is then
  // overwritten, which puts the body exactly five redirects from the start.
  for (int i = 0; i < 7; ++i) {
    server.answers["https://a.example.com/" + std::to_string(i)] =
        moved("/" + std::to_string(i + 1), 302);
  }
  server.answers["https://a.example.com/5"] = ok("fifth");
  EXPECT_EQ(fetch_calendar(server, "https://a.example.com/0").value(), "fifth");

  // Now the fifth redirect lands on yet another one. It is not followed, and its own status
  // becomes the reason, "HTTP 302". The server is reused, so `asked` must be cleared before
  // counting.
  server.answers["https://a.example.com/5"] = moved("/6", 302);
  server.asked.clear();
  const Result<std::string> looped = fetch_calendar(server, "https://a.example.com/0");
  EXPECT_EQ(looped ? looped.value() : looped.error(), "HTTP 302");
  EXPECT_EQ(server.asked.size(), 6u);  // the address and five redirects
}

TEST(CalendarFetch, OneDeadlineForTheWholeExchange) {
  ScriptedServer server;
  // Six requests of 40 ms need 240 ms against a limit of 150 ms. Three fit, ending at about 120
  // ms; the fourth would end at about 160 ms and times out. A deadline restarted at each redirect
  // would let the chain reach "late".
  server.delay = 40ms;
  std::string at = "https://a.example.com/0";
  for (int i = 0; i < 5; ++i) {
    server.answers["https://a.example.com/" + std::to_string(i)] =
        moved("/" + std::to_string(i + 1));
  }
  server.answers["https://a.example.com/5"] = ok("late");
  // Each step alone is well within the cap; together they are not.
  const Result<std::string> got = fetch_calendar(server, at, {.deadline = 150ms});
  // The message is fixed text: it says 20 s even under the 150 ms limit used here.
  EXPECT_EQ(got ? got.value() : got.error(), "It took longer than 20 s.");
  EXPECT_LT(server.asked.size(), 6u);
}

TEST(CalendarFetch, TheProductsLimits) {
  const CalendarFetchLimits limits;
  EXPECT_EQ(limits.max_bytes, 10u * 1024 * 1024);
  EXPECT_EQ(limits.deadline, 20s);
  EXPECT_EQ(limits.max_redirects, 5);
  ScriptedServer server;
  // One byte over, 10485761 in all, delivered as a success. fetch_calendar therefore has to
  // measure the body itself and cannot rely on the getter to report kTooLarge.
  server.answers[kFeed] = ok(std::string(limits.max_bytes + 1, 'x'));  // a getter that overread
  const Result<std::string> got = fetch_calendar(server, kFeed);
  EXPECT_EQ(got ? "a body" : got.error(), "It is larger than 10 MB.");
  EXPECT_EQ(server.max_bytes_seen, limits.max_bytes);
}

}  // namespace
}  // namespace onvela::probes
