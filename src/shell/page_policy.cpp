#include "shell/page_policy.h"

#include <chrono>
#include <utility>

#include "bridge/wire.h"

namespace onvela {

bool is_own_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool permission_allowed(PagePermission kind, std::string_view uri, std::string_view origin) {
  switch (kind) {
    case PagePermission::camera:
    case PagePermission::microphone:
    case PagePermission::device_info:
      return is_own_origin(uri, origin);
    case PagePermission::other:
      return false;
  }
  return false;
}

ReloadBudget page_reload_budget() { return ReloadBudget{3, std::chrono::seconds(60)}; }

void handle_page_message(std::string_view text, std::string_view source, std::string_view origin,
                         const CommandHandler* handler, const ReplyFor& reply_for) {
  Call call = read_call(text);
  CommandReply reply = reply_for(call.id);
  if (!call.error.empty()) {
    reply(Error{call.error});
  } else if (!is_own_origin(source, origin) || handler == nullptr || !*handler) {
    reply(Error{"command " + call.command + " not allowed"});
  } else {
    (*handler)(call.command, call.args, std::move(reply));
  }
}

std::string bridge_script(std::string_view post_expression, std::string_view on_deliver) {
  std::string script = "(() => { const deliver = (";
  script += ipc_client_script();
  script += ")(window, ";
  script += post_expression;
  script += ");";
  if (!on_deliver.empty()) {
    script += ' ';
    script += on_deliver;
  }
  script += " })();";
  return script;
}

}  // namespace onvela
