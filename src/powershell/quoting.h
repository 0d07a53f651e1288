#pragma once
// Windows command-line quoting: the form that CommandLineToArgvW and the C runtime undo.
#include <string>
#include <string_view>
#include <vector>

namespace onvela::powershell {

// One argument: quoted when empty or holding a space or tab; inner quotes become \"; backslashes
// directly before a quote (inner or closing) are doubled; other backslashes stay.
std::string quote_windows_argument(std::string_view arg);

// `program` followed by every argument quoted, separated by single spaces.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace onvela::powershell
