#pragma once
// Handing a target to the desktop: the privacy pane map, the web-address rule and shell_open.
#include <string>
#include <string_view>

#include "common/result.h"

namespace onvela::actions {

enum class PrivacyPane { kCamera, kMicrophone, kNotifications, kGeneral };

// Exactly "camera", "microphone" or "notifications" (case significant); anything else is the
// general privacy page.
PrivacyPane privacy_pane(std::string_view pane);

// The Windows Settings address of a pane, e.g. "ms-settings:privacy-webcam".
std::string ms_settings_target(PrivacyPane pane);

// Longer web addresses are refused rather than handed to a browser.
inline constexpr size_t kMaxUrlBytes = 8192;

// Success only for an http: or https: address (scheme case-insensitive) of sane length without
// control characters; otherwise the text the page gets back.
Status check_external_url(std::string_view url);

// Opens `target` with its registered default handler, without a command interpreter; answers as
// soon as the handler accepted it. The empty text is refused with "No URL to open".
Status shell_open(const std::string& target);

// Platform part of shell_open, called with a non-empty target.
Status shell_open_native(const std::string& target);

}  // namespace onvela::actions
