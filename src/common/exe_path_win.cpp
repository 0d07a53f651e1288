// The running executable's path on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "common/exe_path.h"
#include "common/win_text.h"

namespace onvela {

// GetModuleFileNameW truncates silently when the buffer is short, so grow until the path fits.
Result<std::string> executable_path() {
  constexpr size_t kLongestPath = 32768;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Error{windows_error_text(GetLastError())};
    if (n < buffer.size()) {
      buffer.resize(n);
      return from_wide(buffer);
    }
    if (buffer.size() >= kLongestPath) return Error{windows_error_text(ERROR_INSUFFICIENT_BUFFER)};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace onvela
