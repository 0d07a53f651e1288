// RegisterHotKey delivers WM_HOTKEY to the window that registered it, on that window's thread:
// the port is created on the UI thread, so presses run there.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "hotkey/register_hotkey_win.h"

namespace onvela {
namespace {

// Turns a system hotkey into calls of one callback by way of a hidden window. The window carries a
// pointer back to its port, and its procedure runs the callback for a WM_HOTKEY while registered_
// is set. Create, register and destroy the port on one thread that pumps messages, since Windows
// ties a window and its hotkeys to the thread that made it.
constexpr wchar_t kClassName[] = L"OnvelaHotkeyWindow";
constexpr int kHotkeyId = 1;

class RegisterHotkey final : public HotkeyPort {
 public:
  explicit RegisterHotkey(std::function<void()> on_press) : on_press_(std::move(on_press)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &RegisterHotkey::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // fails harmlessly when a second port registers it again
    // `this` travels as the creation parameter, which window_proc stores on WM_NCCREATE.
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, this);
  }
  ~RegisterHotkey() override {
    unregister_all();
    if (window_ != nullptr) DestroyWindow(window_);
  }
  RegisterHotkey(const RegisterHotkey&) = delete;
  RegisterHotkey& operator=(const RegisterHotkey&) = delete;

  void unregister_all() override {
    if (registered_) UnregisterHotKey(window_, kHotkeyId);
    // Also silences a WM_HOTKEY that was already queued when the key was released.
    registered_ = false;
  }

  // The system answers at once; MOD_NOREPEAT keeps a held key from pressing again and again.
  void register_hotkey(const Accelerator& accelerator, std::string_view text,
                       std::function<void(Status)> done) override {
    const auto hotkey = windows_hotkey(accelerator);
    if (!hotkey) {
      return done(hotkey_refusal(text, HotkeyRefusal::kNoWindowsKey));
    }
    // With a null window RegisterHotKey would succeed but post to the thread's queue, never
    // reaching window_proc, hence the check first. Windows keeps an earlier hotkey with the same
    // window and id beside the new one, so call unregister_all() before changing keys.
    if (window_ == nullptr || !RegisterHotKey(window_, kHotkeyId, hotkey->modifiers | MOD_NOREPEAT,
                                              hotkey->virtual_key)) {
      return done(hotkey_refusal(text, HotkeyRefusal::kHeldElsewhere));
    }
    registered_ = true;
    done(ok_status());
  }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<RegisterHotkey*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // `self` is null for messages that arrive before WM_NCCREATE has stored it. Everything but our
    // hotkey, WM_NCCREATE included, goes on to DefWindowProcW, whose result lets creation
    // continue.
    if (message == WM_HOTKEY && self != nullptr && static_cast<int>(wparam) == kHotkeyId) {
      if (self->registered_ && self->on_press_) self->on_press_();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  std::function<void()> on_press_;
  HWND window_ = nullptr;
  bool registered_ = false;
};

}  // namespace

bool register_hotkey_available(const Desktop& desktop) {
  return desktop.display == DisplayKind::kWin32;
}

std::unique_ptr<HotkeyPort> make_register_hotkey(const Desktop&, std::function<void()> on_press) {
  return std::make_unique<RegisterHotkey>(std::move(on_press));
}

}  // namespace onvela
