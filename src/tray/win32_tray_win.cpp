// The Windows tray. The owner is a hidden top-level window rather than a message-only one:
// "TaskbarCreated" is broadcast, and broadcasts reach top-level windows only.
// The project's headers come first: windows.h defines `near` and `far` as macros.
#include "tray/win32_tray_win.h"

#include "common/win_text.h"
#include "tray/icons.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <string>

namespace onvela::tray {
namespace {

// Checked here because WM_APP comes from windows.h. Messages from WM_APP up are left to
// applications, so the callback cannot collide with a system message.
static_assert(kWin32TrayCallback == WM_APP + 1);

using onvela::to_wide;

// Windows decodes PNG data in icon resources itself (Vista and later; Wine too). Null when the
// bytes are not an image.
HICON icon_from_png(std::span<const unsigned char> png, int size) {
  if (png.empty()) return nullptr;
  // The API takes a non-const pointer, hence the cast. The caller owns the returned handle and
  // frees it with DestroyIcon.
  return CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()),
                                  TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

using GetRectFn = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);

// Looked up at run time: older systems and Wine (a stub answering E_NOTIMPL) may lack it.
GetRectFn notify_icon_get_rect() {
  // The lookup runs once and a null result is kept too, so callers must test the pointer before
  // each use.
  static const GetRectFn fn = reinterpret_cast<GetRectFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"shell32.dll"), "Shell_NotifyIconGetRect")));
  return fn;
}

// Owns the hidden window, the popup menu and the decoded icons. The window holds a raw pointer to
// this object, so it must stay at one address; build() has to succeed before the other methods are
// used.
class Win32Tray final : public TrayIconPort {
 public:
  explicit Win32Tray(TrayActions& actions) : actions_(actions) {}
  // The icon goes first, while the window that identifies it still exists. Each handle is tested,
  // so this also cleans up after a build() that stopped halfway. app_icon_ and current_ are not
  // freed: they point into icons_ or at a shared system icon.
  ~Win32Tray() override {
    if (added_) {
      NOTIFYICONDATAW data = base_data();
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (window_ != nullptr) DestroyWindow(window_);
    if (menu_ != nullptr) DestroyMenu(menu_);
    for (HICON icon : icons_) {
      if (icon != nullptr) DestroyIcon(icon);
    }
  }
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  Status build() {
    // Registered before the window exists, so window_proc can recognise the broadcast from the
    // start. The result is 0 on failure, which window_proc allows for.
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Tray::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWin32TrayClass;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
    // The last argument reaches window_proc in WM_NCCREATE, which ties the window to this object.
    // The window has no size and is not shown.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWin32TrayClass, L"Onvela", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, wc.hInstance, this);
    if (window_ == nullptr) return Error{"the tray window could not be created"};
    menu_ = CreatePopupMenu();
    if (menu_ == nullptr) return Error{"the tray menu could not be created"};
    // Numbering starts at 1 because TrackPopupMenu returns 0 when nothing is chosen. The separator
    // uses up a number as well, so a command is its table index plus one: run is 1, settings 3,
    // quit 5.
    UINT command = 1;
    for (const MenuEntry& entry : menu_entries()) {
      const std::wstring label = to_wide(entry.label);
      const BOOL appended = entry.id.empty()
                                ? AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr)
                                : AppendMenuW(menu_, MF_STRING, command, label.c_str());
      if (!appended) return Error{"the tray menu could not be created"};
      ++command;
    }
    for (TrayImage image : {TrayImage::kNeutral, TrayImage::kNotReady, TrayImage::kNotes}) {
      // An image that cannot be decoded leaves a null slot, which set_image later reports as an
      // error.
      icons_[index(image)] = icon_from_png(tray_image_png(image), GetSystemMetrics(SM_CXSMICON));
    }
    app_icon_ = icons_[index(TrayImage::kNeutral)];
    if (app_icon_ == nullptr) app_icon_ = LoadIconW(nullptr, IDI_APPLICATION);
    current_ = app_icon_;
    // add() reads both current_ and tooltip_, so they must be filled in before it is called.
    tooltip_ = to_wide(kStartupTooltip);
    if (!add()) return Error{"the notification area refused the tray icon"};
    return ok_status();
  }

  // join_shown_ records whether the item is in the menu, which decides between inserting, changing
  // and deleting. It changes only after the menu call succeeds, so a failed call can be tried
  // again, and clearing an absent item succeeds.
  Status set_join_item(std::string_view label) override {
    if (label.empty()) {
      if (join_shown_ && !DeleteMenu(menu_, kJoinCommand, MF_BYCOMMAND)) {
        return Error{"the join item could not be removed"};
      }
      join_shown_ = false;
      return ok_status();
    }
    const std::wstring text = to_wide(label);
    // Inserting at position 0 shifts the other items down but not their command numbers, so
    // show_menu still finds the right table entry.
    const BOOL set =
        join_shown_
            ? ModifyMenuW(menu_, kJoinCommand, MF_BYCOMMAND | MF_STRING, kJoinCommand, text.c_str())
            : InsertMenuW(menu_, 0, MF_BYPOSITION | MF_STRING, kJoinCommand, text.c_str());
    if (!set) return Error{"the join item could not be set"};
    join_shown_ = true;
    return ok_status();
  }

  Status set_image(TrayImage image) override {
    HICON icon = icons_[index(image)];
    if (icon == nullptr) return Error{"the tray image could not be decoded"};
    // Stored before the shell is asked, so even if the change is refused, a later add() uses the
    // new image.
    current_ = icon;
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_ICON;
    data.hIcon = current_;
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return Error{"the tray image could not be set"};
    return ok_status();
  }

  Status set_tooltip(std::string_view tooltip) override {
    tooltip_ = to_wide(tooltip);
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    copy_tip(data);
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return Error{"the tray tooltip could not be set"};
    return ok_status();
  }

 private:
  static size_t index(TrayImage image) { return static_cast<size_t>(image); }

  // The shell knows the icon by window and id together, so adding, changing and deleting must all
  // start from this same pair.
  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kWin32TrayIconId;
    return data;
  }

  void copy_tip(NOTIFYICONDATAW& data) const {
    // Leaves room for the terminator: with a 128-element szTip, a text of 200 units is cut to 127.
    // tooltip_ itself keeps the full text.
    const size_t n = std::min(tooltip_.size(), std::size(data.szTip) - 1);
    tooltip_.copy(data.szTip, n);
    data.szTip[n] = L'\0';
  }

  // Also after the taskbar restarts (Explorer crashed or the session's tray came back).
  bool add() {
    // Built from the stored image and tooltip rather than the start-up ones, so an icon added
    // again shows the latest verdict.
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kWin32TrayCallback;
    data.hIcon = current_;
    copy_tip(data);
    added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    return added_;
  }

  // The icon's rectangle where the system tells it, else the pointer's position.
  Rect anchor() const {
    if (const GetRectFn get_rect = notify_icon_get_rect()) {
      NOTIFYICONIDENTIFIER id{};
      id.cbSize = sizeof id;
      id.hWnd = window_;
      id.uID = kWin32TrayIconId;
      RECT r{};
      // An empty rectangle is treated like a failure and falls back to the pointer. A result of
      // left 100, top 1040, right 124, bottom 1080 becomes a Rect of 100, 1040, 24, 40.
      if (get_rect(&id, &r) == S_OK && r.right > r.left && r.bottom > r.top) {
        return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
      }
    }
    POINT p{};
    GetCursorPos(&p);
    return anchor_at(Point{p.x, p.y});
  }

  void pointer(UINT mouse_message) {
    IconEvent event;
    switch (mouse_message) {
      case WM_LBUTTONUP:
        event = {IconEventKind::kClick, MouseButton::kLeft, ButtonState::kUp, anchor()};
        break;
      case WM_LBUTTONDOWN:
        event = {IconEventKind::kClick, MouseButton::kLeft, ButtonState::kDown, anchor()};
        break;
      case WM_LBUTTONDBLCLK:
        event = {IconEventKind::kDoubleClick, MouseButton::kLeft, ButtonState::kNone, anchor()};
        break;
      case WM_RBUTTONUP:
        // The anchor is recorded before the menu opens, because show_menu returns only after the
        // chosen action has run, and that action may show the popover.
        handle_icon_event({IconEventKind::kClick, MouseButton::kRight, ButtonState::kUp, anchor()},
                          actions_);
        show_menu();
        return;
      default:
        return;
    }
    handle_icon_event(event, actions_);
  }

  // The menu closes on a click elsewhere only while our window is in the foreground, and the
  // posted WM_NULL lets a second right click open it again (documented for TrackPopupMenu).
  void show_menu() {
    POINT p{};
    GetCursorPos(&p);
    SetForegroundWindow(window_);
    // TPM_RETURNCMD makes the call wait and return the chosen command, and TPM_NONOTIFY keeps the
    // menu from sending notifications, so the choice is handled below and not in window_proc.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, window_, nullptr));
    PostMessageW(window_, WM_NULL, 0, 0);
    const auto entries = menu_entries();
    // kJoinCommand must lie outside the table's range, 1 to 5, or it would hide one of those
    // entries. A dismissed menu gives 0 and matches neither branch.
    if (chosen == kJoinCommand) {
      handle_menu(kJoinId, actions_);
    } else if (chosen >= 1 && chosen <= entries.size()) {
      handle_menu(entries[chosen - 1].id, actions_);
    }
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages sent before WM_NCCREATE find no stored pointer and go to DefWindowProcW. This one
    // goes there too, since creation needs its answer.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == kWin32TrayCallback && wparam == kWin32TrayIconId) {
        self->pointer(static_cast<UINT>(LOWORD(lparam)));
        return 0;
      }
      // The test against 0 matters when registration failed: taskbar_created_ is then 0, the value
      // of WM_NULL, which show_menu posts after each menu.
      if (message == self->taskbar_created_ && message != 0) {
        self->add();
        return 0;
      }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  TrayActions& actions_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  bool join_shown_ = false;  // the join item is the menu's first
  UINT taskbar_created_ = 0;
  // Indexed by the value of TrayImage, so a new image needs a larger array and a place in the loop
  // in build().
  std::array<HICON, 3> icons_{};
  HICON app_icon_ = nullptr;
  HICON current_ = nullptr;
  std::wstring tooltip_;
  bool added_ = false;
};

BOOL CALLBACK set_window_icons(HWND window, LPARAM) {
  // Decoded on the first call and kept until the program exits, because WM_SETICON does not copy
  // the icon and the windows go on using these handles.
  static const HICON big = icon_from_png(app_icon_png(), GetSystemMetrics(SM_CXICON));
  static const HICON small = icon_from_png(app_icon_png(), GetSystemMetrics(SM_CXSMICON));
  if (big != nullptr) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small != nullptr)
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  // TRUE continues the enumeration; FALSE would stop it after the first window.
  return TRUE;
}

}  // namespace

bool win32_tray_available(const Desktop& desktop) { return desktop.display == DisplayKind::kWin32; }

Result<std::unique_ptr<TrayIconPort>> make_win32_tray(const Desktop&, TrayActions& actions) {
  auto tray = std::make_unique<Win32Tray>(actions);
  // On failure the unique_ptr destroys the half-built tray, which releases whatever build() had
  // created.
  if (Status built = tray->build(); !built) return Error{built.error()};
  return std::unique_ptr<TrayIconPort>(std::move(tray));
}

// The executable's own icon resource covers Explorer and the taskbar; this sets the decoded glyph
// on the windows this thread has already made, for a build without that resource.
void install_app_icon() { EnumThreadWindows(GetCurrentThreadId(), set_window_icons, 0); }

}  // namespace onvela::tray
