// The single-instance guard under Wine, with real processes: this program is the driver, the
// first copy and the second copy, chosen by its first argument.
#include <string>
#include <vector>

#include "check_win.h"
#include "shell/win32/single_instance_win.h"

using namespace onvela::win32;

namespace {

// A name of its own, so a stray copy from another run cannot answer.
const std::wstring kName = L"app.onvela.app.test-" + std::to_wstring(GetCurrentProcessId());

std::wstring self_path() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Starts this program with `args` in `dir`; answers the process handle.
HANDLE start(const std::wstring& args, const std::wstring& dir) {
  std::wstring line = L"\"" + self_path() + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                      &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// The exit code, or -1 when the process is still running after `ms`.
long finish_within(HANDLE process, DWORD ms) {
  if (process == nullptr || WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<long>(code);
}

Launch launch_named(const std::wstring& name) {
  return name == L"quit" ? Launch::quit : name == L"toggle" ? Launch::toggle : Launch::show;
}

// First copy: listens, then reports the first handover it receives and exits; asked to quit, it
// takes a while to end, as a copy saving its settings and closing its web view does.
int first_copy(const std::wstring& name, const std::wstring& want_dir, Launch want_launch) {
  SingleInstance guard(name);
  if (!guard.first()) return 10;
  std::vector<Handover> received;
  if (!guard.listen([&](const Handover& h) { received.push_back(h); })) return 11;
  if (!onvela::wintest::wait_until([&] { return !received.empty(); }, 30000)) return 12;
  const Handover& h = received.front();
  WCHECK(h.working_directory == want_dir, "working directory %ls", h.working_directory.c_str());
  WCHECK(h.launch == want_launch, "launch %d", static_cast<int>(h.launch));
  WCHECK(h.command_line.find(L"marker-\u00fc\u65e5") != std::wstring::npos, "command line %ls",
         h.command_line.c_str());
  if (h.launch == Launch::quit) Sleep(1500);
  return onvela::wintest::failures == 0 ? 0 : 13;
}

// Second copy: hands over and exits 0; without a running copy it would be the first (exit 3).
int second_copy(const std::wstring& name, Launch launch) {
  SingleInstance guard(name);
  if (guard.first()) return 3;
  return SingleInstance::hand_over(SingleInstance::current(launch), 10000) ? 0 : 4;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == L"first")
    return first_copy(args[1], args[2], launch_named(args[3]));
  if (args.size() >= 3 && args[0] == L"second") return second_copy(args[1], launch_named(args[2]));

  // The payload: round trips, and anything else is refused.
  const Handover samples[] = {
      {L"\"C:\\Program Files\\Onvela\\onvela.exe\" --toggle", L"C:\\Users\\zoë", Launch::toggle},
      {L"", L"", Launch::show},
      {L"a\u65e5", L"D:\\", Launch::show},
      {L"onvela.exe --quit", L"C:\\", Launch::quit},
  };
  for (const Handover& h : samples) {
    WCHECK(decode_handover(encode_handover(h)) == h, "round trip of %ls", h.command_line.c_str());
  }
  for (const std::wstring& bad :
       {std::wstring(L""), std::wstring(L"1"), std::wstring(L"2Sdir\0x", 7),
        std::wstring(L"1Xdir\0x", 7), std::wstring(L"1Tno-separator")}) {
    WCHECK(!decode_handover(bad).has_value(), "accepted a bad payload of %zu chars", bad.size());
  }

  // With no copy running, a second launch is a first one.
  WCHECK(finish_within(start(L"second " + kName + L" show", L"C:\\"), 30000) == 3,
         "a lone launch did not count as first");

  // First copy, then second launches from another folder (a show, a toggle, a quit): each hands
  // over and exits 0, and the first copy got the command line and folder. A quit returns only
  // once the first copy has ended, so that an uninstaller may then remove its files.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring dir = temp;
  if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  for (const std::wstring flag : {L"show", L"toggle", L"quit"}) {
    HANDLE first = start(L"first " + kName + L" \"" + dir + L"\" " + flag, L"C:\\");
    WCHECK(first != nullptr, "first copy did not start");
    // The second launch comes once the first copy listens, as a user's would.
    WCHECK(onvela::wintest::wait_until(
               [] {
                 return FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, nullptr) !=
                        nullptr;
               },
               30000),
           "the first copy never listened");
    HANDLE second = start(L"second " + kName + L" " + flag + L" marker-\u00fc\u65e5", dir);
    const long second_code = finish_within(second, 30000);
    WCHECK(second_code == 0, "second copy exited %ld", second_code);
    if (flag == L"quit") {
      WCHECK(WaitForSingleObject(first, 0) == WAIT_OBJECT_0,
             "a quit handed over returned while the first copy still ran");
    }
    const long first_code = finish_within(first, 30000);
    WCHECK(first_code == 0, "first copy exited %ld", first_code);
  }
  return onvela::wintest::finish("instance");
}
