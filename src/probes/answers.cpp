// The network line's keyword table and the other script answers.
#include "probes/answers.h"

#include <array>
#include <string>

#include "common/text.h"

namespace onvela::probes {

using powershell::Finished;
using powershell::NotStarted;
namespace {

// Turns script outcomes into the network, yes-or-no and login item answers, keeping no state
// between calls. network_from_outcome passes the printed text, or an empty view if there is none,
// to read_network_line, which splits it at the bar and lets kind_of search kRules in order.
enum class Field { kMedia, kAlias };

struct KeywordRule {
  Field field;
  std::string_view keyword;
  std::string_view kind;
};

// First match wins: a wireless media type beats any alias, VPN words in the alias beat a wired
// media type, and a wired media type is tested before the alias.
constexpr std::array<KeywordRule, 11> kRules{{
    {Field::kMedia, "802.11", "wifi"},
    {Field::kAlias, "wi-fi", "wifi"},
    {Field::kAlias, "wifi", "wifi"},
    {Field::kAlias, "wireless", "wifi"},
    {Field::kAlias, "vpn", "vpn"},
    {Field::kAlias, "tunnel", "vpn"},
    {Field::kAlias, "tap", "vpn"},
    {Field::kAlias, "wireguard", "vpn"},
    {Field::kMedia, "802.3", "ethernet"},
    {Field::kMedia, "ethernet", "ethernet"},
    {Field::kAlias, "ethernet", "ethernet"},
}};

// Both texts must already be lower-case, since the search is case-sensitive. Media "802.3" with
// alias "office vpn" gives "vpn", because that rule stands before the wired ones.
std::string_view kind_of(const std::string& media, const std::string& alias_lower) {
  for (const auto& rule : kRules) {
    const auto& text = rule.field == Field::kMedia ? media : alias_lower;
    if (text.find(rule.keyword) != std::string::npos) return rule.kind;
  }
  return "other";
}

}  // namespace

NetworkInfo read_network_line(std::string_view line) {
  if (line.empty()) return {"other", "Network"};
  const size_t bar = line.find('|');
  const auto first = line.substr(0, bar);
  // Without a bar, bar + 1 would wrap to 0 and repeat the whole line as the alias.
  const auto second = bar == std::string_view::npos ? std::string_view{} : line.substr(bar + 1);
  const std::string media = to_lower(trim_white_space(first));
  // Keeps its case because it is shown as the name; only a lower-case copy is matched.
  const std::string alias = trim_white_space(second);
  if (media == "offline") return {"offline", "Offline"};
  const std::string kind(kind_of(media, to_lower(alias)));
  return {kind, alias.empty() ? "Network" : alias};
}

NetworkInfo network_from_outcome(const ScriptOutcome& outcome) {
  const auto* finished = std::get_if<Finished>(&outcome);
  return read_network_line(finished ? std::string_view(finished->text) : std::string_view{});
}

bool printed_one(const ScriptOutcome& outcome) {
  const auto* finished = std::get_if<Finished>(&outcome);
  return finished && finished->text == "1";
}

Status login_item_status(const ScriptOutcome& outcome) {
  if (const auto* not_started = std::get_if<NotStarted>(&outcome)) {
    return Error{not_started->error};
  }
  // std::get cannot throw here, as the NotStarted case has already returned.
  if (std::get<Finished>(outcome).exit_code != 0) return Error{"Could not change the login item"};
  return ok_status();
}

}  // namespace onvela::probes
