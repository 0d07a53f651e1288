// Calendar addresses fetched through WinHTTP under Wine, against calendar_server.py on the loopback
// address inside the private network native.sh runs this case in (calendar.onvela.test is
// 127.0.0.1 there and its test CA is trusted there alone; the secret path token in
// ONVELA_CALENDAR_SECRET).
#include <chrono>
#include <cstdlib>
#include <string>

#include "check_win.h"
#include "probes/calendar_fetch.h"

using namespace onvela::probes;

namespace {

// Filled at the start of wmain, before the first call of ask, which looks for it in each error
// text.
std::string secret;

// Fetches `address` and prints the answer (the body's first line) with how long it took.
std::string ask(const std::string& address,
                std::chrono::milliseconds cap = std::chrono::seconds(20),
                long long* took_ms = nullptr) {
  // The clock starts before the getter is made, so the time reported covers its set-up as well as
  // the exchange.
  const auto start = std::chrono::steady_clock::now();
  const auto getter = system_https_getter();
  const onvela::Result<std::string> got = fetch_calendar(*getter, address, {.deadline = cap});
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  if (took_ms != nullptr) *took_ms = ms;
  const std::string answer = got ? got.value() : "error: " + got.error();
  // Only the first line of a feed is printed. An error text without a '\r' makes find return npos,
  // and substr then keeps all of it.
  std::printf("%s in %lld ms\n", answer.substr(0, answer.find('\r')).c_str(), ms);
  std::fflush(stdout);
  WCHECK(got || got.error().find(secret) == std::string::npos, "the address is in the error");
  return answer;
}

bool is_feed(const std::string& answer) {
  // An error answer begins with "error: " and so fails here. The \xC3\xA9 pair is é in UTF-8, so
  // the body's bytes must arrive unconverted.
  return answer.starts_with("BEGIN:VCALENDAR") &&
         answer.find("SUMMARY:Caf\xC3\xA9 stand-up") != std::string::npos;
}

}  // namespace

int wmain() {
  const char* token = std::getenv("ONVELA_CALENDAR_SECRET");
  WCHECK(token != nullptr, "ONVELA_CALENDAR_SECRET is not set");
  // WCHECK counts a failure and goes on, so a missing variable still reaches this line; a
  // std::string must not be built from null.
  secret = token ? token : "unset";
  const std::string site = "https://calendar.onvela.test";
  const std::string feed = site + "/private-" + secret + "/basic.ics";

  WCHECK(is_feed(ask(feed)), "the feed's text");
  WCHECK(is_feed(ask("webcal://calendar.onvela.test/private-" + secret + "/basic.ics")),
         "webcal:// fetched over https://");
  // The secret rides in the query here, so that ask's search of the error text has something to
  // find.
  WCHECK(ask(site + "/missing.ics?k=" + secret) == "error: HTTP 404", "404");
  for (const char* big : {"/big-length.ics", "/big-chunked.ics"}) {
    WCHECK(ask(site + big + "?k=" + secret) == "error: It is larger than 10 MB.", "%s", big);
  }
  WCHECK(is_feed(ask(site + "/to-https.ics?k=" + secret)), "a redirect to https:// followed");
  WCHECK(ask(site + "/to-http.ics?k=" + secret) ==
             "error: It redirected to an address that is not https://.",
         "a redirect to http:// refused");
  // The expected error is the status of a redirect itself: following stops and the last answer is
  // reported.
  WCHECK(ask(site + "/loop-0.ics?k=" + secret) == "error: HTTP 302", "redirects end");
  long long ms = 0;
  // The expected text says 20 s although the cap here is 1500 ms: the wording does not follow the
  // cap.
  WCHECK(ask(site + "/slow.ics?k=" + secret, std::chrono::milliseconds(1500), &ms) ==
             "error: It took longer than 20 s.",
         "the time-out");
  // Below 1400 ms the exchange would have failed for another reason than the cap; 5000 ms leaves
  // room for a slow machine yet stays far from the default 20 s.
  WCHECK(ms >= 1400 && ms < 5000, "the capped exchange took %lld ms", ms);
  // A refused certificate gives the same text as the port without a listener below.
  WCHECK(ask("https://calendar.onvela.test:8443/private-" + secret + "/basic.ics") ==
             "error: The server could not be reached.",
         "a certificate of a CA trusted nowhere");
  WCHECK(ask("https://calendar.onvela.test:9/private-" + secret + "/basic.ics") ==
             "error: The server could not be reached.",
         "nothing listens");
  return onvela::wintest::finish("calendar_fetch");
}
