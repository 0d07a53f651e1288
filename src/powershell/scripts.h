#pragma once
// The PowerShell scripts behind the Windows answers, and the rule for splicing a path into one.
#include <string>
#include <string_view>

namespace onvela::powershell {

// Prints "offline|" or "<media type>|<interface alias>" for the lowest-metric IPv4 default route.
extern const std::string_view kNetworkScript;
// Prints "1" when some consent-store webcam entry has LastUsedTimeStop 0, else "0".
extern const std::string_view kCameraScript;
// Prints "1" when some consent-store microphone entry has LastUsedTimeStop 0, else "0".
extern const std::string_view kMicrophoneScript;
// Removes the login item; succeeds whether or not it was there.
extern const std::string_view kLoginItemRemoveScript;
// Prints "1" when the login item exists and is not empty, else "0".
extern const std::string_view kLoginItemQueryScript;

// The text as it may stand inside a PowerShell single-quoted string: every character PowerShell
// takes for a single quote (U+0027, U+2018-U+201B) is doubled.
std::string escape_single_quoted(std::string_view utf8);

// The script that stores `exe_path`, in double quotes, as the login item.
std::string login_item_write_script(std::string_view exe_path);

}  // namespace onvela::powershell
