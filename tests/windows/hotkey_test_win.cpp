// RegisterHotKey under Wine: a combination registers, a second registration of it is refused with
// the user's text, WM_HOTKEY runs on_press only while registered, and unregistering frees it.
#include <optional>
#include <string>
#include <thread>

#include "check_win.h"
#include "hotkey/backends.h"

using namespace onvela;

namespace {

// This thread's hotkey window: each port makes its own, on the thread that creates it.
HWND hotkey_window_of(DWORD thread) {
  for (HWND w = nullptr; (w = FindWindowExW(HWND_MESSAGE, w, L"OnvelaHotkeyWindow", nullptr));) {
    if (GetWindowThreadProcessId(w, nullptr) == thread) return w;
  }
  return nullptr;
}

std::optional<Status> register_text(HotkeyPort& port, const std::string& text) {
  std::optional<Status> outcome;
  set_global_shortcut(port, text, [&](Status s) { outcome = std::move(s); });
  return outcome;
}

// A second program's attempt, made on a thread of its own with a port of its own.
std::optional<Status> register_elsewhere(const HotkeyBackend& backend, const std::string& text) {
  std::optional<Status> outcome;
  std::thread other([&] {
    auto port = backend.create(Desktop{DisplayKind::kWin32}, [] {});
    outcome = register_text(*port, text);
  });
  other.join();
  return outcome;
}

}  // namespace

int wmain() {
  const HotkeyBackend* backend = choose_backend(hotkey_backends(), Desktop{DisplayKind::kWin32});
  WCHECK(backend != nullptr && backend->name == "registerhotkey", "no registerhotkey backend");
  WCHECK(choose_backend(hotkey_backends(), Desktop{DisplayKind::kX11}) == nullptr,
         "a hotkey backend claims X11");
  if (backend == nullptr) return wintest::finish("hotkey");

  int presses = 0;
  auto port = backend->create(Desktop{DisplayKind::kWin32}, [&] { ++presses; });
  const HWND window = hotkey_window_of(GetCurrentThreadId());
  WCHECK(window != nullptr, "the hotkey window is not there");
  const std::string text = "CmdOrCtrl+Alt+F9";

  const auto first = register_text(*port, text);
  WCHECK(first && first->ok(), "registering %s: %s", text.c_str(),
         first && !first->ok() ? first->error().c_str() : "no answer");

  const auto taken = register_elsewhere(*backend, "Alt+Ctrl+f9");
  const std::string refusal =
      "the hotkey \"Alt+Ctrl+f9\" could not be registered; another program may hold it";
  WCHECK(taken && !taken->ok() && taken->error() == refusal, "second registration: %s",
         taken && !taken->ok() ? taken->error().c_str() : "accepted or unanswered");

  // The system's message for the registered hotkey; sent, so it has been handled on return.
  SendMessageW(window, WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F9));
  WCHECK(presses == 1, "%d presses after one WM_HOTKEY", presses);

  // After unregistering: no presses, and the combination is free for others.
  port->unregister_all();
  SendMessageW(window, WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F9));
  WCHECK(presses == 1, "a press arrived with nothing registered");
  const auto freed = register_elsewhere(*backend, text);
  WCHECK(freed && freed->ok(), "the freed combination could not be registered elsewhere");

  // A key without a virtual key of its own is refused, naming the user's text; blank means none.
  const auto no_key = register_text(*port, "Ctrl+NumpadEnter");
  WCHECK(
      no_key && !no_key->ok() && no_key->error().find("\"Ctrl+NumpadEnter\"") != std::string::npos,
      "an unmappable key: %s", no_key && !no_key->ok() ? no_key->error().c_str() : "accepted");
  const auto blank = register_text(*port, "  ");
  WCHECK(blank && blank->ok(), "blank text");

  // A failed registration leaves nothing active (set_global_shortcut unregisters first).
  const auto again = register_text(*port, text);
  WCHECK(again && again->ok(), "registering again");
  auto holder = backend->create(Desktop{DisplayKind::kWin32}, [] {});
  const auto mine = register_text(*holder, "Shift+F10");
  WCHECK(mine && mine->ok(), "Shift+F10 on a second port");
  const auto clash = register_text(*port, "Shift+F10");
  WCHECK(clash && !clash->ok(), "a held combination was accepted");
  const auto old_free = register_elsewhere(*backend, text);
  WCHECK(old_free && old_free->ok(), "the old hotkey stayed registered after a failed change");
  return wintest::finish("hotkey");
}
