/*
 * Translates between the wire's JSON text and the Call and Reply types.
 */
#include "bridge/wire.h"

namespace onvela {

Call read_call(std::string_view text) {
  Call call;
  // With exceptions off, bad JSON gives a discarded value, which fails the object test below.
  const Json message = Json::parse(text, nullptr, false);
  // Taken before the other checks so an error reply still matches its call.
  if (message.is_object() && message.contains("id")) call.id = message["id"];
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    call.error = "malformed command call";
    return call;
  }
  call.command = message["cmd"].get<std::string>();
  call.args = message.value("args", Json::object());
  return call;
}

std::string reply_text(const Json& id, const Reply& reply) {
  Json out = {{"id", id}, {"ok", reply.ok()}};
  if (reply) {
    out["value"] = reply.value();
  } else {
    out["error"] = reply.error();
  }
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace onvela
