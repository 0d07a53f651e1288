#pragma once
// Text conversions for the Windows calls (implemented in win_text_win.cpp; no Windows headers
// here).
#include <string>
#include <string_view>

namespace onvela {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

// The system's message for a Win32 error code, without its trailing line break.
std::string windows_error_text(unsigned long code);

}  // namespace onvela
