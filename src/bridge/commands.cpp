// The command table, built from the one list of names in commands.def.
#include "bridge/commands.h"

#include <algorithm>
#include <array>

namespace onvela::commands {
namespace {

// The handlers are constant-initialized, so they are set before this table is filled.
#define ONVELA_COMMAND(name, handler, permitted) Entry{name, handler, permitted},
const Entry kTable[] = {
#include "bridge/commands.def"
};
#undef ONVELA_COMMAND

// The closing dot is part of the match: "window.show" belongs to a namespace here, "windowshow"
// does not.
constexpr std::array<std::string_view, 12> kFacilityNamespaces = {
    "app.",   "event.",           "image.", "menu.",    "notification.", "path.",
    "store.", "global-shortcut.", "tray.",  "webview.", "window.",       "resources."};

}  // namespace

std::span<const Entry> table() { return kTable; }

// The pointer leads into the static table, so it stays valid for the whole run.
const Entry* find(std::string_view name) {
  const auto it = std::find_if(std::begin(kTable), std::end(kTable),
                               [&](const Entry& e) { return e.name == name; });
  return it == std::end(kTable) ? nullptr : &*it;
}

bool is_facility_name(std::string_view name) {
  return std::any_of(kFacilityNamespaces.begin(), kFacilityNamespaces.end(),
                     [&](std::string_view ns) { return name.starts_with(ns); });
}

}  // namespace onvela::commands
