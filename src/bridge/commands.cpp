// The command table, built from the one list of names in commands.def: each entry decodes the
// page's arguments into its command's typed value, then runs the handler with it.
#include "bridge/commands.h"

#include <algorithm>
#include <array>

namespace onvela::commands {
namespace {

template <class A, auto handler>
Reply decoded_now(Context& c, const Args& a) {
  Result<A> args = A::decode(a);
  if (!args) return Error{args.error()};
  return handler(c, args.value());
}

template <class A, auto handler>
void decoded_later(Context& c, const Args& a, Respond respond) {
  Result<A> args = A::decode(a);
  if (!args) return respond(Error{args.error()});
  handler(c, args.value(), std::move(respond));
}

#define ONVELA_COMMAND(name, handler, arguments, answer, permitted) \
  Entry{name, Handler{.answer = &decoded_##answer<arguments, &handler>}, permitted},
constexpr Entry kTable[] = {
#include "bridge/commands.def"
};
#undef ONVELA_COMMAND

constexpr std::array<std::string_view, 12> kFacilityNamespaces = {
    "app.",   "event.",           "image.", "menu.",    "notification.", "path.",
    "store.", "global-shortcut.", "tray.",  "webview.", "window.",       "resources."};

}  // namespace

std::span<const Entry> table() { return kTable; }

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
