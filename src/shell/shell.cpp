// Portable pieces of the shell: the host event wire form and the desktop's names.
#include "shell/shell.h"

#include <algorithm>
#include <cctype>

#include "desktop/desktop.h"

namespace onvela {

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  const nlohmann::json detail = {{"event", std::string(event)}, {"payload", payload}};
  // ASCII-only JSON is a valid JavaScript expression, whatever the payload holds.
  const std::string literal = detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return "window.dispatchEvent(new CustomEvent(\"onvela:host-event\", {detail: " + literal + "}));";
}

std::string_view display_name(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::kX11:
      return "X11";
    case DisplayKind::kWayland:
      return "Wayland";
    case DisplayKind::kWin32:
      return "Windows";
    case DisplayKind::kNone:
      break;
  }
  return "no display";
}

}  // namespace onvela
