// Stands in for `powershell` beside the runner test (CreateProcessW looks in the caller's folder
// first). It acts on its fourth argument, the script, as tests/probes/runner_posix_test.cpp's
// shell stand-in does, and keeps the three login-item scripts' effect on the Run key.
#include <windows.h>

#include <string>

namespace {

// Relative to HKEY_CURRENT_USER; login_item sets, deletes and reads its value here.
const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// WriteFile may take fewer bytes than offered, so the loop moves on by the count it reports. A
// failed write, such as to a pipe whose reader has gone, ends the output quietly.
void put(HANDLE h, const std::string& bytes) {
  DWORD n = 0;
  for (size_t at = 0; at < bytes.size(); at += n) {
    if (!WriteFile(h, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &n, nullptr))
      return;
  }
}

std::wstring here() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  // The + 1 keeps the last backslash, so a file name can be appended directly: C:\t\powershell.exe
  // gives C:\t\.
  return dir.substr(0, dir.rfind(L'\\') + 1);
}

std::string utf8(const std::wstring& w) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted in
  // the result.
  std::string out(
      static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()),
                                              nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(),
                      static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

void write_file(const std::wstring& name, const std::string& bytes) {
  HANDLE f =
      CreateFileW((here() + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  put(f, bytes);
  CloseHandle(f);
}

// The value of a single-quoted PowerShell string starting at `at` ('' is one quote).
std::wstring single_quoted(const std::wstring& s, size_t at) {
  std::wstring out;
  for (size_t i = at; i < s.size(); ++i) {
    if (s[i] == L'\'') {
      // A doubled quote adds one quote and skips its twin, while a lone one ends the value: it''s'
      // -Type gives it's.
      if (i + 1 < s.size() && s[i + 1] == L'\'') {
        out += L'\'';
        ++i;
        continue;
      }
      break;
    }
    out += s[i];
  }
  return out;
}

// The script's opening words choose between setting and removing; what matches neither is answered
// as a query, with 1 or 0 on `out`.
int login_item(const std::wstring& script, HANDLE out) {
  const std::wstring value_marker = L"-Value '";
  if (script.starts_with(L"Set-ItemProperty") &&
      script.find(L"-Name 'Onvela'") != std::wstring::npos) {
    const std::wstring value =
        single_quoted(script, script.find(value_marker) + value_marker.size());
    // The registry wants the size in bytes with the terminator: 10 characters make 22 bytes.
    return RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey.c_str(), L"Onvela", REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
                   ERROR_SUCCESS
               ? 0
               : 1;
  }
  if (script.starts_with(L"Remove-ItemProperty")) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey.c_str(), L"Onvela");
    return 0;  // SilentlyContinue: a missing value is no error
  }
  // With no buffer given, RegGetValueW reports the size in bytes, terminator included. An empty
  // string takes 2 bytes, so it counts as absent.
  DWORD size = 0;
  const bool present = RegGetValueW(HKEY_CURRENT_USER, kRunKey.c_str(), L"Onvela", RRF_RT_REG_SZ,
                                    nullptr, nullptr, &size) == ERROR_SUCCESS &&
                       size > sizeof(wchar_t);
  put(out, present ? "1\r\n" : "0\r\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring script = argc > 4 ? argv[4] : L"";
  if (script == L"one")
    put(out, "1\r\n");
  else if (script == L"nothing") {
  } else if (script == L"invalid")
    put(out, "\tok\xff\xe2\x82 \n");
  else if (script == L"exit3") {
    put(out, "bye");
    return 3;
  } else if (script == L"flood") {
    // Stderr comes first and far exceeds a pipe's usual buffer: a caller that reads stdout to its
    // end before touching stderr would wait for ever, as this write would too.
    put(err, std::string(2000000, 'e'));
    put(out, std::string(2000000, 'o'));
  } else if (script == L"stdin") {
    char c;
    DWORD n = 0;
    // A closed or empty input makes ReadFile fail or return zero bytes, and both count as eof.
    put(out,
        ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n == 1 ? "read" : "eof");
  } else if (script == L"sleep") {
    // Bounded, so a grandchild left over from "hang" ends by itself after a minute.
    Sleep(60000);
  } else if (script == L"hang") {
    // A grandchild that would outlive us, then wait for ever.
    std::wstring line = L"\"" + std::wstring(argv[0]) + L"\" a b c sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The grandchild's process id goes into a file, since this process never returns to report it.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi))
      write_file(L"grandchild", std::to_string(pi.dwProcessId));
    Sleep(INFINITE);
  } else if (GetEnvironmentVariableW(L"ONVELA_STAND_IN", nullptr, 0) == 0 &&
             script.find(L"HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run") !=
                 std::wstring::npos) {
    // Reached only when ONVELA_STAND_IN is absent from the environment; with it set, the same
    // script is dumped below and the Run key stays untouched.
    return login_item(script, out);
  } else {
    std::string dump;
    // A zero byte ends each argument, so blanks and empty arguments survive: a and b c become a,
    // 0, b c, 0.
    for (int i = 1; i < argc; ++i) dump += utf8(argv[i]) + '\0';
    write_file(L"argv", dump);
    put(out, "dumped");
  }
  return 0;
}
