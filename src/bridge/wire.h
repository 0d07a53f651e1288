#pragma once
// The page <-> host wire, the same on every transport: the page's injected client sends
// {"id", "cmd", "args"} as JSON text and gets {"id", "ok": true, "value"} or {"id", "ok": false,
// "error"} back, matched by id, in whatever order replies come.
#include <string>
#include <string_view>

#include "bridge/args.h"

namespace onvela {

struct Call {
  Json id = nullptr;  // echoed in the reply; null when the text carried none
  std::string command;
  Json args = Json::object();
  std::string error;  // set when the text is not a call; the reply then carries it
};

// Reads one call. A call that cannot be read still answers, under whatever id it carried.
Call read_call(std::string_view text);

// The reply's JSON text; text that is not valid UTF-8 is replaced, never refused.
std::string reply_text(const Json& id, const Reply& reply);

// The page's client (bridge/ipc_client.js): a function expression taking the window and a
// transport's post(text) and answering the function that delivers a reply.
std::string_view ipc_client_script();

}  // namespace onvela
