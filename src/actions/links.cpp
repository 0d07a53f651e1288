// The portable rules in front of the desktop's open action.
#include "actions/links.h"

#include "common/text.h"

namespace onvela::actions {
namespace {

// Decides which targets may go to the desktop and turns pane names into settings addresses. The
// web-address check and the opening are separate steps: shell_open refuses just the empty target,
// so that ms-settings addresses pass too, and a caller with a web address must run
// check_external_url first.
bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

}  // namespace

PrivacyPane privacy_pane(std::string_view pane) {
  if (pane == "camera") return PrivacyPane::kCamera;
  if (pane == "microphone") return PrivacyPane::kMicrophone;
  if (pane == "notifications") return PrivacyPane::kNotifications;
  return PrivacyPane::kGeneral;
}

std::string ms_settings_target(PrivacyPane pane) {
  switch (pane) {
    case PrivacyPane::kCamera:
      return "ms-settings:privacy-webcam";
    case PrivacyPane::kMicrophone:
      return "ms-settings:privacy-microphone";
    case PrivacyPane::kNotifications:
      return "ms-settings:notifications";
    case PrivacyPane::kGeneral:
      break;
  }
  return "ms-settings:privacy";
}

Status check_external_url(std::string_view url) {
  if (url.empty()) return Error{"No URL to open"};
  if (url.size() > kMaxUrlBytes) return Error{"That address is too long to open"};
  for (const char c : url) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return Error{"That address holds characters that cannot be opened"};
  }
  size_t colon = 0;
  while (colon < url.size() && is_scheme_char(url[colon])) ++colon;
  const auto scheme = ascii_lower(url.substr(0, colon));
  if (colon == url.size() || url[colon] != ':' || (scheme != "http" && scheme != "https")) {
    return Error{"Only http and https addresses can be opened"};
  }
  return ok_status();
}

Status shell_open(const std::string& target) {
  if (target.empty()) return Error{"No URL to open"};
  return shell_open_native(target);
}

}  // namespace onvela::actions
