// The portable rules of fetching a calendar address: which addresses, which redirects, the caps and
// the reasons the user reads.
#include "probes/calendar_fetch.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"

namespace onvela::probes {
namespace {

using Clock = std::chrono::steady_clock;

// The "scheme://authority" part of an absolute address.
std::string_view origin_of(std::string_view address) {
  const std::size_t start = address.find("://");
  if (start == std::string_view::npos) return {};
  // An address with no path, query or fragment gives npos here, and substr then keeps everything
  // to the end.
  const std::size_t end = address.find_first_of("/?#", start + 3);
  return address.substr(0, end);
}

Error error(std::string_view text) { return Error{std::string(text)}; }

}  // namespace

std::string http_status_error(int status) { return "HTTP " + std::to_string(status); }

std::optional<std::string> calendar_https_address(std::string_view address) {
  std::string_view rest;
  if (starts_with_ascii_ignoring_case(address, "https://")) {
    rest = address.substr(8);
  } else if (starts_with_ascii_ignoring_case(address, "webcal://")) {
    rest = address.substr(9);
  } else {
    return std::nullopt;
  }
  const std::size_t host_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, host_end);
  // Skips any user info: "user@host" leaves "host". Without an '@', rfind gives npos, and adding 1
  // wraps to 0, so the whole authority is kept.
  const std::string_view host = authority.substr(authority.rfind('@') + 1);
  if (host.empty() || host.front() == ':') return std::nullopt;
  if (rest.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  // The scheme is always rewritten in lower case, whatever case it was typed in.
  return "https://" + std::string(rest);
}

std::string resolve_location(std::string_view base, std::string_view location) {
  const std::size_t colon = location.find(':');
  // A colon marks a scheme only when it comes before any '/', '?' or '#': "mailto:x" has one,
  // "a/b:c" does not. When none of those occur, npos compares greater than the colon's index.
  const bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                          location.find_first_of("/?#") > colon &&
                          std::isalpha(static_cast<unsigned char>(location.front()));
  if (has_scheme) return std::string(location);
  const std::string_view origin = origin_of(base);
  // Tested before the single slash, which would also match and turn "//host/x" into a path on the
  // old host.
  if (location.starts_with("//"))
    return std::string(base.substr(0, base.find(':') + 1)) + std::string(location);
  if (location.starts_with("/")) return std::string(origin) + std::string(location);
  std::string_view path = base.substr(origin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (location.empty() || location.front() == '?' || location.front() == '#')
    return std::string(origin) + std::string(path) + std::string(location);
  const std::size_t slash = path.rfind('/');
  // Keeps the path through its last slash: "c.ics" against "/a/b.ics" gives "/a/c.ics". An empty
  // path counts as "/", so the host and the file name stay separated.
  const std::string_view folder = slash == std::string_view::npos ? "/" : path.substr(0, slash + 1);
  return std::string(origin) + std::string(folder) + std::string(location);
}

Result<std::string> fetch_calendar(HttpsGetter& getter, std::string_view address,
                                   const CalendarFetchLimits& limits) {
  std::optional<std::string> next = calendar_https_address(address);
  if (!next) return error(calendar_errors::kNotHttps);
  // Fixed once before the loop, so all redirects share the same time budget.
  const Clock::time_point deadline = Clock::now() + limits.deadline;
  for (int redirects = 0;; ++redirects) {
    if (Clock::now() >= deadline) return error(calendar_errors::kTimedOut);
    HttpExchange x = getter.get(*next, deadline, limits.max_bytes);
    switch (x.outcome) {
      case HttpExchange::Outcome::kUnreachable:
        return error(calendar_errors::kUnreachable);
      case HttpExchange::Outcome::kTooLarge:
        return error(calendar_errors::kTooLarge);
      case HttpExchange::Outcome::kTimedOut:
        return error(calendar_errors::kTimedOut);
      case HttpExchange::Outcome::kAnswered:
        break;
    }
    if (x.status >= 200 && x.status < 300) {
      if (x.body.size() > limits.max_bytes) return error(calendar_errors::kTooLarge);
      std::string text = decode_utf8_lossy(x.body);
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // ical.js reads no byte order mark
      return text;
    }
    const bool redirect = x.status >= 300 && x.status < 400 && !x.location.empty();
    // With a limit of 5, up to six requests are made; a sixth redirect is reported as its own
    // status, such as "HTTP 302".
    if (!redirect || redirects == limits.max_redirects) return Error{http_status_error(x.status)};
    const std::string target = resolve_location(*next, x.location);
    if (!starts_with_ascii_ignoring_case(target, "https://"))
      return error(calendar_errors::kInsecureRedirect);
    next = calendar_https_address(target);
    if (!next) return error(calendar_errors::kInsecureRedirect);
  }
}

Result<std::string> fetch_calendar(const std::string& address) {
  const std::unique_ptr<HttpsGetter> getter = system_https_getter();
  return fetch_calendar(*getter, address);
}

}  // namespace onvela::probes
