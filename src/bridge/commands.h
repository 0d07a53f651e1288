#pragma once
// The command table: one entry per name of commands.def, with its handler and whether the page
// may call it. A handler gets its arguments decoded and hands off to a facility or a probe; it
// answers at once or later through the reply callback, as the list says.
#include <span>
#include <string_view>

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

// Every handler of the list, taking its decoded arguments (host_commands.cpp,
// facility_commands.cpp).
#define ONVELA_HANDLER_now(handler, arguments) Reply handler(Context&, const arguments&);
#define ONVELA_HANDLER_later(handler, arguments) void handler(Context&, const arguments&, Respond);
#define ONVELA_COMMAND(name, handler, arguments, answer, permitted) \
  ONVELA_HANDLER_##answer(handler, arguments)
#include "bridge/commands.def"
#undef ONVELA_COMMAND
#undef ONVELA_HANDLER_later
#undef ONVELA_HANDLER_now

}  // namespace onvela::commands
