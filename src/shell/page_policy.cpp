/*
 * Decides whether an address belongs to the app before anything is granted to it or run for it:
 * permission requests and posted calls both rest on the same origin test. A posted text is parsed
 * before its source is looked at, so that a refusal also goes back under the call's own id. The
 * remaining functions build text: scripts to run in the page, and the system and desktop names a
 * person reads.
 */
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

std::string page_address(std::string_view origin, std::string_view path) {
  return std::string(origin) + "/" + std::string(path);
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
  // Calling an empty std::function throws, so the refusal branch tests the pointer and also the
  // function behind it.
  if (!call.error.empty()) {
    reply(Error{call.error});
  } else if (!is_own_origin(source, origin) || handler == nullptr || !*handler) {
    reply(Error{"command " + call.command + " not allowed"});
  } else {
    (*handler)(call.command, call.args, std::move(reply));
  }
}

std::string bridge_script(std::string_view post_expression, std::string_view on_deliver) {
  // The client script is a function expression, called at once with `window` and the posting
  // function; its result becomes `deliver`, which stays local to the arrow function.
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

std::string page_env_script(const PageEnv& env) {
  const Json value = {{"os", env.os}, {"desktop", env.desktop}};
  // Invalid UTF-8 in a file or a variable must not end the host: it becomes U+FFFD.
  const std::string literal = value.dump(-1, ' ', true, Json::error_handler_t::replace);
  // The property is neither writable nor configurable by default, and the freeze covers the fields
  // inside it.
  return "Object.defineProperty(window, \"__onvela_env\", { value: Object.freeze(" + literal +
         ") });";
}

namespace {

// A shell-style value as os-release writes it: double or single quotes, backslash escapes.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char q = v.front();
    v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      // Only double quotes undo escapes: "a\$b" gives a$b, while 'a\$b' keeps its backslash.
      if (q == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

}  // namespace

std::string os_release_name(std::string_view text) {
  std::string pretty, name;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline leaves nothing over, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.starts_with("PRETTY_NAME=")) pretty = unquote(line.substr(12));
    if (line.starts_with("NAME=")) name = unquote(line.substr(5));
  }
  return pretty.empty() ? name : pretty;
}

std::string desktop_words(std::string_view current_desktop, std::string_view session_kind) {
  std::string out(current_desktop);
  for (char& c : out) {
    if (c == ':') c = '/';
  }
  if (session_kind.empty()) return out;
  if (out.empty()) return std::string(session_kind);
  return out + " (" + std::string(session_kind) + ")";
}

}  // namespace onvela
