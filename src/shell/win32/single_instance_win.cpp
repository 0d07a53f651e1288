#include "shell/win32/single_instance_win.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

namespace onvela::win32 {
namespace {

constexpr ULONG_PTR kCopyDataTag = 0x4F4E5631;  // "ONV1": ignore copy data of any other sender
constexpr wchar_t kPayloadVersion = L'1';

wchar_t letter(Launch launch) {
  switch (launch) {
    case Launch::toggle:
      return L'T';
    case Launch::quit:
      return L'Q';
    case Launch::show:
      break;
  }
  return L'S';
}

std::optional<Launch> launch_of(wchar_t letter) {
  switch (letter) {
    case L'S':
      return Launch::show;
    case L'T':
      return Launch::toggle;
    case L'Q':
      return Launch::quit;
    default:
      return std::nullopt;
  }
}

HWND as_hwnd(void* p) { return static_cast<HWND>(p); }

}  // namespace

struct SingleInstance::Receiver {
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

std::wstring encode_handover(const Handover& handover) {
  std::wstring payload;
  payload += kPayloadVersion;
  payload += letter(handover.launch);
  payload += handover.working_directory;
  payload += L'\0';
  payload += handover.command_line;
  return payload;
}

std::optional<Handover> decode_handover(std::wstring_view payload) {
  if (payload.size() < 3 || payload[0] != kPayloadVersion) return std::nullopt;
  const std::optional<Launch> launch = launch_of(payload[1]);
  if (!launch) return std::nullopt;
  const std::wstring_view rest = payload.substr(2);
  const size_t split = rest.find(L'\0');
  if (split == std::wstring_view::npos) return std::nullopt;
  return Handover{std::wstring(rest.substr(split + 1)), std::wstring(rest.substr(0, split)),
                  *launch};
}

SingleInstance::SingleInstance(std::wstring_view name) {
  const std::wstring mutex_name = L"Local\\" + std::wstring(name);
  // The mutex is never owned; its existence alone is the signal, so it must stay open while this
  // copy counts as running.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  // The last error must be read before another API call can overwrite it. A later copy also gets a
  // valid handle here, which the destructor closes.
  first_ = mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
  mutex_ = mutex;
}

SingleInstance::~SingleInstance() {
  // Windows lets a window be destroyed only by the thread that created it, so a listening object
  // must be destroyed on the thread that called listen.
  if (window_ != nullptr) DestroyWindow(as_hwnd(window_));
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

bool SingleInstance::listen(std::function<void(const Handover&)> on_launch) {
  on_launch_ = std::move(on_launch);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Receiver::window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kInstanceWindowClass;
  // The result goes unchecked: creation still works if the class was already registered, and
  // otherwise the null window reports the failure.
  RegisterClassExW(&wc);
  window_ = CreateWindowExW(0, kInstanceWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, this);
  return window_ != nullptr;
}

LRESULT CALLBACK SingleInstance::Receiver::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                       LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // Creation passes the object in once, so it is kept with the window for later messages. The
    // object must stay at this address while the window lives.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_COPYDATA && self != nullptr) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data == nullptr || data->dwData != kCopyDataTag || data->cbData % sizeof(wchar_t) != 0)
      return FALSE;
    // Decoding copies both texts, since the sender's buffer is valid only during this message.
    const auto handover = decode_handover(std::wstring_view(
        static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t)));
    if (!handover) return FALSE;
    if (self->on_launch_) self->on_launch_(*handover);
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool SingleInstance::hand_over(const Handover& handover, unsigned wait_ms, unsigned end_wait_ms) {
  const ULONGLONG deadline = GetTickCount64() + wait_ms;
  HWND target = nullptr;
  // The running copy makes its window shortly after its mutex; poll for it until the deadline.
  for (;;) {
    target = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, nullptr);
    if (target != nullptr || GetTickCount64() >= deadline) break;
    Sleep(20);
  }
  if (target == nullptr) return false;
  // The running copy may then bring its window to the front, which Windows allows only when the
  // foreground process (this one, just started by the user) says so.
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  if (pid != 0) AllowSetForegroundWindow(pid);
  // Opened before the handover, so the process waited on is the one that was asked to quit.
  HANDLE process =
      handover.launch == Launch::quit && pid != 0 ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
  const std::wstring payload = encode_handover(handover);
  COPYDATASTRUCT data{kCopyDataTag, static_cast<DWORD>(payload.size() * sizeof(wchar_t)),
                      const_cast<wchar_t*>(payload.data())};
  DWORD_PTR answer = 0;
  const ULONGLONG now = GetTickCount64();
  const UINT remaining = now < deadline ? static_cast<UINT>(deadline - now) : 1000;
  const bool delivered =
      SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                          remaining, &answer) != 0 &&
      answer == TRUE;
  if (process != nullptr) {
    if (delivered) WaitForSingleObject(process, end_wait_ms);
    CloseHandle(process);
  }
  return delivered;
}

Handover SingleInstance::current(Launch launch) {
  Handover handover;
  handover.command_line = GetCommandLineW();
  std::vector<wchar_t> dir(GetCurrentDirectoryW(0, nullptr) + 1);
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
  handover.working_directory.assign(dir.data(), n);
  handover.launch = launch;
  return handover;
}

}  // namespace onvela::win32
