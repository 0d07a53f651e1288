// The Windows half of the store's files: wide-character calls throughout, since a narrow path
// would pass through the ANSI code page and lose any character outside it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <string>

#include "store/files.h"

namespace onvela::files {
namespace fs = std::filesystem;

namespace {

// Shared by replace_file, which names its temp files with it, and remove_stale_temps, which finds
// them again.
constexpr std::wstring_view kTempMarker = L".tmp-";
// Must equal the digit count temp_tail prints, because remove_stale_temps accepts a name only at
// this exact length.
constexpr size_t kTempTailLength = 6;

std::string utf8_name(const fs::path& file) {
  const std::u8string name = file.filename().u8string();
  return std::string(name.begin(), name.end());
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
  // the cast and the LocalFree. A code without a system text gives n == 0 and falls back to "error
  // " plus the number.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring wide = n > 0 ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
    wide.pop_back();
  const std::u8string text = fs::path(wide).u8string();
  return std::string(text.begin(), text.end());
}

// `code` is a parameter because the calls that build the message may overwrite the thread's last
// error.
Error win_error(std::string_view what, const fs::path& file, DWORD code) {
  return Error{std::string(what) + " " + utf8_name(file) + ": " + error_text(code)};
}

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Six hex digits from a counter and the process id: unique among this folder's temp files.
std::wstring temp_tail() {
  static LONG counter = 0;
  const unsigned value = (static_cast<unsigned>(GetCurrentProcessId()) * 4099u +
                          InterlockedIncrement(&counter) + GetTickCount()) &
                         0xFFFFFFu;
  wchar_t tail[8];
  wsprintfW(tail, L"%06x", value);
  return tail;
}

}  // namespace

Result<std::optional<std::string>> read_file(const fs::path& file) {
  HANDLE h = CreateFileW(file.wstring().c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // No file is a success with an empty optional, while an empty file yields an optional holding
    // an empty string.
    if (is_missing(code)) return std::optional<std::string>{};
    return win_error("cannot read", file, code);
  }
  std::string text;
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      const DWORD code = GetLastError();
      CloseHandle(h);
      return win_error("cannot read", file, code);
    }
    // Success with zero bytes is how ReadFile reports the end of the file.
    if (n == 0) break;
    text.append(buf, n);
  }
  CloseHandle(h);
  return std::optional<std::string>{std::move(text)};
}

// The FileMode matters only where permissions are bits: the per-user folders already keep other
// users out, so both modes get the folder's inherited access. A failure answers the Win32 error
// code where the POSIX half answers errno.
int replace_file(const fs::path& file, std::string_view contents, FileMode) {
  // The contents go to a temp file in the target's own folder, which is then renamed over the
  // target. A failure before the rename therefore leaves the old contents in place.
  const std::wstring target = file.wstring();
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target + std::wstring(kTempMarker) + temp_tail();
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    // Only a name already taken is worth another tail; other errors, such as a missing folder,
    // would repeat.
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  DWORD err = 0;
  while (err == 0 && !contents.empty()) {
    DWORD written = 0;
    // WriteFile takes its length as a DWORD, so large contents go in pieces: 2.5 GiB takes writes
    // of 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size(), 1u << 30));
    if (!WriteFile(h, contents.data(), chunk, &written, nullptr)) err = GetLastError();
    contents.remove_prefix(written);
  }
  // Flushed before the rename, so the target's name does not come to point at data still in the
  // cache.
  if (err == 0 && !FlushFileBuffers(h)) err = GetLastError();
  // Closed even after an error, and before the move: the handle shares nothing, so Windows would
  // refuse to rename the file while it is open.
  if (!CloseHandle(h) && err == 0) err = GetLastError();
  // WRITE_THROUGH: the call returns once the rename itself is on disk.
  if (err == 0 && !MoveFileExW(temp.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = GetLastError();
  }
  if (err != 0) {
    DeleteFileW(temp.c_str());
    return static_cast<int>(err);
  }
  return 0;
}

Status write_file_atomically(const fs::path& file, std::string_view contents) {
  std::error_code ec;
  // replace_file creates no folders, and its temp file needs the parent to exist.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error{"cannot create " + utf8_name(file.parent_path()) + ": " + ec.message()};
  if (const int err = replace_file(file, contents, FileMode::kOwnerOnly)) {
    return win_error("cannot save", file, static_cast<DWORD>(err));
  }
  return ok_status();
}

Result<fs::path> set_aside(const fs::path& file, const std::string& suffix) {
  const std::wstring base = file.wstring() + fs::u8path(suffix).wstring();
  fs::path target = base;
  // Tries the plain name, then "-2", "-3" and so on. The move below does not replace, so a name
  // taken in the meantime makes it fail instead of overwriting an earlier copy.
  for (int n = 2; GetFileAttributesW(target.wstring().c_str()) != INVALID_FILE_ATTRIBUTES; ++n)
    target = base + L"-" + std::to_wstring(n);
  if (!MoveFileExW(file.wstring().c_str(), target.wstring().c_str(), MOVEFILE_WRITE_THROUGH))
    return win_error("cannot set aside", file, GetLastError());
  return target;
}

void remove_stale_temps(const fs::path& file) {
  std::error_code ec;
  const std::wstring prefix = file.filename().wstring() + std::wstring(kTempMarker);
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
    const std::wstring name = entry.path().filename().wstring();
    // Matches on prefix and length alone: for "a.json" that is "a.json.tmp-" plus six characters.
    if (name.size() == prefix.size() + kTempTailLength && name.starts_with(prefix))
      fs::remove(entry.path(), ec);
  }
}

}  // namespace onvela::files
