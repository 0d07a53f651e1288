// shell_open on Windows: the shell's "open" verb, so no command interpreter sees the target.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h before it
#include <shellapi.h>

#include "actions/links.h"
#include "common/win_text.h"

namespace onvela::actions {

Status shell_open_native(const std::string& target) {
  const std::wstring wide = to_wide(target);
  SetLastError(ERROR_SUCCESS);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return ok_status();
  const DWORD error = GetLastError();
  if (error != ERROR_SUCCESS) return Error{windows_error_text(error)};
  // SE_ERR_* codes below 32 are not all Win32 codes; the one that is not matters most.
  if (result == SE_ERR_NOASSOC) return Error{windows_error_text(ERROR_NO_ASSOCIATION)};
  return Error{windows_error_text(static_cast<DWORD>(result))};
}

}  // namespace onvela::actions
