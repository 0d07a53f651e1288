// One GET of a calendar address through WinHTTP: TLS checked by the system, redirects never
// followed by WinHTTP itself, and every step's time-out cut to what is left of the deadline.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cwchar>

#include "common/win_text.h"
#include "probes/calendar_fetch.h"

namespace onvela::probes {
namespace {

using Clock = std::chrono::steady_clock;

class Internet {
 public:
  explicit Internet(HINTERNET h) : h_(h) {}
  ~Internet() {
    if (h_ != nullptr) WinHttpCloseHandle(h_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// What is left of the deadline, in whole milliseconds; 0 once it has passed.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Cuts every time-out of `h` to the rest of the deadline; false once nothing is left.
bool within(HINTERNET h, Clock::time_point deadline) {
  const int ms = left_ms(deadline);
  return ms > 0 && WinHttpSetTimeouts(h, ms, ms, ms, ms);
}

HttpExchange::Outcome failure(Clock::time_point deadline) {
  const bool late = GetLastError() == ERROR_WINHTTP_TIMEOUT || left_ms(deadline) == 0;
  return late ? HttpExchange::Outcome::kTimedOut : HttpExchange::Outcome::kUnreachable;
}

// A response header as text; empty when it is not there.
std::wstring header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(size / sizeof(wchar_t));
  return text;
}

// Reads what has arrived, piece by piece, until the body ends, grows past max_bytes or the
// deadline passes: a read of more than has arrived would wait for the rest (Wine's does).
HttpExchange::Outcome read_body(HINTERNET request, Clock::time_point deadline,
                                std::size_t max_bytes, std::string& body) {
  char buffer[64 * 1024];
  for (;;) {
    DWORD arrived = 0, n = 0;
    if (!within(request, deadline)) return HttpExchange::Outcome::kTimedOut;
    if (!WinHttpQueryDataAvailable(request, &arrived)) return failure(deadline);
    if (!within(request, deadline)) return HttpExchange::Outcome::kTimedOut;
    const DWORD want = std::min<DWORD>(arrived, sizeof buffer);
    if (want > 0 && !WinHttpReadData(request, buffer, want, &n)) return failure(deadline);
    if (n == 0) return HttpExchange::Outcome::kAnswered;
    if (body.size() + n > max_bytes) return HttpExchange::Outcome::kTooLarge;
    body.append(buffer, n);
  }
}

class WinHttpGetter final : public HttpsGetter {
 public:
  HttpExchange get(const std::string& address, Clock::time_point deadline,
                   std::size_t max_bytes) override {
    HttpExchange out;
    const std::wstring url = to_wide(address);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS)
      return out;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    path = path.substr(0, path.find(L'#'));  // a fragment is not sent
    if (path.empty()) path = L"/";

    Internet session(WinHttpOpen(L"Onvela", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session || !within(session.get(), deadline)) return out;
    Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return out;
    Internet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        WINHTTP_FLAG_SECURE));
    if (!request) return out;
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    if (!within(request.get(), deadline)) {
      out.outcome = HttpExchange::Outcome::kTimedOut;
      return out;
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
      out.outcome = failure(deadline);
      return out;
    }
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return out;
    out.status = static_cast<int>(status);
    out.location = from_wide(header(request.get(), WINHTTP_QUERY_LOCATION));
    out.outcome = HttpExchange::Outcome::kAnswered;
    if (out.status < 200 || out.status >= 300) return out;
    const std::wstring length = header(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length.empty() && std::wcstoull(length.c_str(), nullptr, 10) > max_bytes) {
      out.outcome = HttpExchange::Outcome::kTooLarge;
      return out;
    }
    out.outcome = read_body(request.get(), deadline, max_bytes, out.body);
    return out;
  }
};

}  // namespace

std::unique_ptr<HttpsGetter> system_https_getter() { return std::make_unique<WinHttpGetter>(); }

}  // namespace onvela::probes
