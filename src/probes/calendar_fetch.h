#pragma once
// Calendar addresses the user adds: one iCalendar feed fetched over HTTPS, with a cap on its size
// and on the time the whole exchange takes, and redirects followed by hand so that none leaves
// https://. The rules are portable; one exchange (GET, status, Location, a capped body) is the
// platform's (calendar_fetch_linux.cpp: libsoup, calendar_fetch_win.cpp: WinHTTP). The address is
// a secret: no text made here holds it.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace onvela::probes {

struct CalendarFetchLimits {
  std::size_t max_bytes = 10 * 1024 * 1024;
  std::chrono::milliseconds deadline{
      std::chrono::seconds(20)};  // the whole exchange, redirects too
  int max_redirects = 5;
};

// The reasons the settings show after "Couldn't load: ".
namespace calendar_errors {
inline constexpr std::string_view kNotHttps = "Use an https:// or webcal:// address.";
inline constexpr std::string_view kTooLarge = "It is larger than 10 MB.";
inline constexpr std::string_view kTimedOut = "It took longer than 20 s.";
inline constexpr std::string_view kInsecureRedirect =
    "It redirected to an address that is not https://.";
inline constexpr std::string_view kUnreachable = "The server could not be reached.";
}  // namespace calendar_errors

// "HTTP <code>": what a final status outside 2xx reads as.
std::string http_status_error(int status);

// The address as it is fetched: https:// as given, webcal:// read as https:// (the scheme in any
// case); nullopt for every other address, or one without a host.
std::optional<std::string> calendar_https_address(std::string_view address);

// Where a redirect's Location leads from `base` (an https:// address): absolute, scheme-relative,
// host-relative or relative to base's folder; the result may be any scheme.
std::string resolve_location(std::string_view base, std::string_view location);

// What one GET answered, or why it has no answer.
struct HttpExchange {
  enum class Outcome { kAnswered, kUnreachable, kTooLarge, kTimedOut };
  Outcome outcome = Outcome::kUnreachable;
  int status = 0;
  std::string location;  // the Location header of a redirect, as sent
  std::string body;      // read only for a 2xx status
};

// One GET of an https:// address at a time, with the server's certificate checked against the
// system's trust and redirects left to the caller. A body over `max_bytes` (by Content-Length or as
// read) is kTooLarge; nothing past `deadline` is waited for (kTimedOut).
class HttpsGetter {
 public:
  virtual ~HttpsGetter() = default;
  virtual HttpExchange get(const std::string& https_address,
                           std::chrono::steady_clock::time_point deadline,
                           std::size_t max_bytes) = 0;
};

std::unique_ptr<HttpsGetter> system_https_getter();

// The feed's text (UTF-8, without a byte order mark), or one of calendar_errors / "HTTP <code>".
Result<std::string> fetch_calendar(HttpsGetter& getter, std::string_view address,
                                   const CalendarFetchLimits& limits = {});

// fetch_calendar with the system's getter and the product's limits; blocks up to their deadline,
// so callers keep it off the UI thread.
Result<std::string> fetch_calendar(const std::string& address);

}  // namespace onvela::probes
