#pragma once
// The command table: one entry per name of commands.def, with its handler and whether the page
// may call it. A handler gets its arguments decoded and hands off to a facility or a probe; it
// answers at once, or later through the reply callback.
#include <span>
#include <string_view>
#include <type_traits>

#include "bridge/bridge.h"
#include "bridge/command_args.h"

namespace onvela::commands {

using Context = Dispatcher::Context;
// A table entry's handler, reading the page's argument object itself.
using Now = Reply (*)(Context&, const Args&);
using Later = void (*)(Context&, const Args&, Respond);

struct Handler {
  Now now = nullptr;
  Later later = nullptr;
};

struct Entry {
  std::string_view name;
  Handler handler;
  bool permitted;
};

std::span<const Entry> table();

// The entry of `name`, or null when no command has that name.
const Entry* find(std::string_view name);

// Names in the shell's facility namespaces ("window.", "store.", ...): those outside the table
// are refused as not allowed rather than not found.
bool is_facility_name(std::string_view name);

namespace detail {

// What a handler function's signature says: the type its arguments decode into, and whether it
// answers at once (it returns the reply) or later (it takes the reply callback).
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class F, class R, class A>
struct Signature<R (F::*)(Context&, const A&) const> {
  using Arguments = A;
  static constexpr bool kLater = false;
};
template <class F, class A>
struct Signature<void (F::*)(Context&, const A&, Respond) const> {
  using Arguments = A;
  static constexpr bool kLater = true;
};

// Nothing runs, and the page hears why, when an argument does not decode.
template <class F>
Reply decoded_now(Context& c, const Args& a) {
  const auto args = Signature<F>::Arguments::decode(a);
  if (!args) return Error{args.error()};
  return F{}(c, args.value());
}

template <class F>
void decoded_later(Context& c, const Args& a, Respond respond) {
  const auto args = Signature<F>::Arguments::decode(a);
  if (!args) return respond(Error{args.error()});
  F{}(c, args.value(), std::move(respond));
}

}  // namespace detail

// The handler of one command, from a function of the command's typed arguments that captures
// nothing: `[](Context& c, const UrlArgs& url) { ... }`.
template <class F>
constexpr Handler handler_of(F) {
  static_assert(std::is_empty_v<F> && std::is_default_constructible_v<F>,
                "a handler captures nothing");
  if constexpr (detail::Signature<F>::kLater) {
    return {nullptr, &detail::decoded_later<F>};
  } else {
    return {&detail::decoded_now<F>, nullptr};
  }
}

// The `meetings` command's answer, which the "meetings-changed" event carries too.
Json meetings_json(const meetings::MeetingsState& state);

// Every handler of the list, defined with handler_of (host_commands.cpp, facility_commands.cpp).
#define ONVELA_COMMAND(name, handler, permitted) extern const Handler handler;
#include "bridge/commands.def"
#undef ONVELA_COMMAND

}  // namespace onvela::commands
