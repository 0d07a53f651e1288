// UTF-8 <-> UTF-16 for Win32 calls, and the system's error messages.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "common/text.h"
#include "common/win_text.h"

namespace onvela {

std::wstring to_wide(std::string_view utf8) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only measures, in UTF-16 units. With an explicit length no terminating null is
  // counted or written.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

// wchar_t is UTF-16 on Windows; going through utf16_to_utf8 keeps unpaired surrogates visible.
std::string from_wide(std::wstring_view wide) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::string windows_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer through this argument,
  // hence the cast and the LocalFree below.
  const DWORD n =
      FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The text is copied out before the buffer is freed.
  std::string text = n ? trim_white_space(from_wide(std::wstring_view(buffer, n))) : std::string();
  if (buffer) LocalFree(buffer);
  // A code without a message still yields text that names it.
  return text.empty() ? "Windows error " + std::to_string(code) : text;
}

}  // namespace onvela
