// The video-call link table: which https:// addresses are a call's, found in an event's texts.
#include <algorithm>
#include <array>
#include <cctype>

#include "common/text.h"
#include "meetings/meeting.h"

namespace onvela::meetings {
namespace {

bool ends_address(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '"' || c == '\'' || c == '<' ||
         c == '>';
}

// Sentence punctuation after an address is the text's, not the address's.
bool trails_address(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == ')' || c == ']';
}

// The dot before the suffix has to be there: "us02.zoom.us" is under "zoom.us", "notzoom.us" is
// not. The size test keeps the index in range and refuses ".zoom.us", which has no label before
// the dot.
bool is_or_under(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() + 1 && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// A path with something after `prefix`: "/j/" alone is no meeting.
bool path_after(std::string_view path, std::string_view prefix) {
  return path.size() > prefix.size() && path.starts_with(prefix);
}

struct Provider {
  std::string_view domain;
  bool subdomains;
  std::array<std::string_view, 2> paths;  // accepted path prefixes; "/" for any non-empty path
};

// The empty second prefix fills the array where one is enough; is_call_address skips it, because
// every path starts with an empty prefix.
constexpr std::array<Provider, 8> kProviders{{
    {"meet.google.com", false, {"/", ""}},
    {"zoom.us", true, {"/j/", "/my/"}},
    {"teams.microsoft.com", false, {"/l/meetup-join/", ""}},
    {"teams.live.com", false, {"/meet/", ""}},
    {"webex.com", true, {"/", ""}},
    {"meet.jit.si", false, {"/", ""}},
    {"whereby.com", false, {"/", ""}},
    {"meet.goto.com", false, {"/", ""}},
}};

bool is_call_address(std::string_view address) {
  constexpr std::string_view kScheme = "https://";
  if (address.size() <= kScheme.size() || !starts_with_ascii_ignoring_case(address, kScheme)) {
    return false;
  }
  const std::string_view rest = address.substr(kScheme.size());
  const size_t authority_end = rest.find_first_of("/?#");
  std::string authority = ascii_lower(rest.substr(0, authority_end));
  if (authority.find('@') != std::string::npos) return false;  // user info hides the real host
  if (const size_t colon = authority.find(':'); colon != std::string::npos) {
    // Only the default port may be written out: "zoom.us:443" becomes "zoom.us", while ":8443" or
    // a bare ":" is refused.
    if (authority.substr(colon) != ":443") return false;
    authority.resize(colon);
  }
  // Without a path there is no meeting to join. npos is tested first, as it cannot index rest.
  if (authority_end == std::string_view::npos || rest[authority_end] != '/') return false;
  std::string_view path = rest.substr(authority_end);
  // The query goes before the prefix test, so "/j/?a=1" counts as "/j/" and is refused.
  path = path.substr(0, path.find_first_of("?#"));
  const std::string path_lower = ascii_lower(path);
  for (const Provider& p : kProviders) {
    const bool host_matches =
        p.subdomains ? is_or_under(authority, p.domain) : authority == p.domain;
    if (!host_matches) continue;
    // The first host that matches decides: no domain in the table lies under another, so no later
    // row could accept the address.
    return std::ranges::any_of(p.paths, [&](std::string_view prefix) {
      return !prefix.empty() && path_after(path_lower, prefix);
    });
  }
  return false;
}

}  // namespace

std::optional<std::string> call_link_in(std::string_view text) {
  // Positions found in the folded copy index the original text, so folding must keep the length;
  // the link returned keeps its own case.
  const std::string folded = ascii_lower(text);
  for (size_t at = folded.find("https://"); at != std::string::npos;
       at = folded.find("https://", at + 1)) {
    size_t end = at;
    while (end < text.size() && !ends_address(text[end])) ++end;
    while (end > at && trails_address(text[end - 1])) --end;
    const std::string_view address = text.substr(at, end - at);
    if (is_call_address(address)) return std::string(address);
  }
  return std::nullopt;
}

std::optional<std::string> call_link(const EventTexts& texts) {
  for (const std::string* field : {&texts.url, &texts.location, &texts.description}) {
    if (auto link = call_link_in(*field)) return link;
  }
  for (const std::string& conference : texts.conference) {
    if (auto link = call_link_in(conference)) return link;
  }
  return std::nullopt;
}

}  // namespace onvela::meetings
