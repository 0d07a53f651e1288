// The Windows tray under Wine: the icon is added with each state's image and tooltip, the icon's
// callback message drives the portable handlers, the popup menu's choice runs its item, and the
// icon comes back when the taskbar announces a restart.
// The project's headers come first: windows.h defines `near` and `far` as macros.
// clang-format off
#include "tray/tray.h"
#include "tray/win32_tray_win.h"

#include "check_win.h"

#include <shellapi.h>
// clang-format on

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace onvela;
using namespace onvela::tray;

namespace {

// Every call, in order, as text; the menu thread reads it too.
class Recorder final : public TrayActions {
 public:
  void show_popover() override { add("show"); }
  void toggle_popover() override { add("toggle"); }
  void send_event(std::string_view name) override { add("event " + std::string(name)); }
  void record_anchor(const Rect& r) override {
    add("anchor " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
        std::to_string(r.width) + "x" + std::to_string(r.height));
  }
  void quit(int status) override { add("quit " + std::to_string(status)); }
  void join_meeting() override { add("join"); }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

std::string join(const std::vector<std::string>& calls) {
  std::string out;
  for (const auto& c : calls) out += "[" + c + "]";
  return out;
}

std::string narrow(const std::wstring& w) {
  std::string out(static_cast<size_t>(
                      WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr)),
                  '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr,
                      nullptr);
  out.pop_back();
  return out;
}

// Sent, not posted: the handler has run when this returns.
void send_pointer(HWND tray, UINT mouse_message) {
  SendMessageW(tray, kWin32TrayCallback, kWin32TrayIconId, mouse_message);
}

std::string cursor_anchor() {
  POINT p{};
  GetCursorPos(&p);
  return "anchor " + std::to_string(p.x) + "," + std::to_string(p.y) + " 0x0";
}

// Waits for the open popup menu, reads its labels, then picks the item `steps` down with the keys.
void choose_from_menu(int steps, std::vector<std::string>* labels) {
  HWND menu_window = nullptr;
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while ((menu_window = FindWindowW(L"#32768", nullptr)) == nullptr && GetTickCount64() < deadline)
    Sleep(10);
  if (menu_window == nullptr) return;
  const auto menu =
      reinterpret_cast<HMENU>(SendMessageW(menu_window, 0x01E1 /* MN_GETHMENU */, 0, 0));
  for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = L"";
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    labels->push_back(narrow(text));
  }
  for (int i = 0; i < steps; ++i) PostMessageW(menu_window, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu_window, WM_KEYDOWN, VK_RETURN, 0);
}

}  // namespace

int wmain() {
  const Desktop win32{DisplayKind::kWin32};
  const Desktop x11{DisplayKind::kX11};
  const TrayBackend* backend = choose_backend(tray_backends(), win32);
  WCHECK(backend != nullptr && backend->name == "win32", "no win32 tray backend");
  WCHECK(choose_backend(tray_backends(), x11) == nullptr, "a tray backend claims X11");
  if (backend == nullptr) return wintest::finish("tray");

  Recorder actions;
  auto created = backend->create(win32, actions);
  WCHECK(created.ok(), "create: %s", created.ok() ? "" : created.error().c_str());
  if (!created.ok()) return wintest::finish("tray");
  TrayIconPort* icon = created.value().get();
  const HWND tray = FindWindowW(kWin32TrayClass, nullptr);
  WCHECK(tray != nullptr, "the tray's window is not there");

  // Each image decodes from its embedded PNG, and every verdict's full update goes through.
  for (TrayImage image : {TrayImage::kNeutral, TrayImage::kNotReady, TrayImage::kNotes}) {
    const Status set = icon->set_image(image);
    WCHECK(set.ok(), "image %d: %s", static_cast<int>(image), set.ok() ? "" : set.error().c_str());
  }
  for (const char* state : {"ready", "checking", "not-ready", "ready-with-notes", "unknown"}) {
    const Status set = icon->set_tooltip(look_for(state).tooltip);
    WCHECK(set.ok(), "tooltip of %s", state);
    WCHECK(set_tray_state(icon, state).ok(), "set_tray_state(%s)", state);
  }

  // Pointer events: Wine has no Shell_NotifyIconGetRect, so the anchor is the pointer's position.
  SetCursorPos(200, 150);
  struct PointerCase {
    UINT message;
    std::vector<std::string> (*expected)();
  };
  const PointerCase pointer_cases[] = {
      {WM_LBUTTONUP,
       [] {
         return std::vector<std::string>{cursor_anchor(), "toggle"};
       }},
      {WM_LBUTTONDOWN, [] { return std::vector<std::string>{cursor_anchor()}; }},
      {WM_LBUTTONDBLCLK, [] { return std::vector<std::string>{}; }},
      {WM_MOUSEMOVE, [] { return std::vector<std::string>{}; }},
  };
  for (const PointerCase& c : pointer_cases) {
    actions.clear();
    send_pointer(tray, c.message);
    const auto expected = c.expected();
    WCHECK(actions.calls() == expected, "pointer 0x%x: got %s, want %s", c.message,
           join(actions.calls()).c_str(), join(expected).c_str());
  }

  // A right click opens the menu with the tray table's labels; the chosen item is the one run.
  const auto entries = menu_entries();
  int steps = 0;
  for (const MenuEntry& entry : entries) {
    if (entry.id.empty()) continue;
    ++steps;
    actions.clear();
    Recorder expected;
    POINT p{};
    GetCursorPos(&p);
    expected.record_anchor(anchor_at(Point{p.x, p.y}));
    handle_menu(entry.id, expected);
    std::vector<std::string> labels;
    std::thread chooser(choose_from_menu, steps, &labels);
    send_pointer(tray, WM_RBUTTONUP);  // returns when the menu has closed
    chooser.join();
    WCHECK(actions.calls() == expected.calls(), "menu item %s: got %s, want %s",
           std::string(entry.id).c_str(), join(actions.calls()).c_str(),
           join(expected.calls()).c_str());
    WCHECK(labels.size() == entries.size(), "the menu has %zu items", labels.size());
    for (size_t i = 0; i < labels.size() && i < entries.size(); ++i) {
      WCHECK(labels[i] == entries[i].label, "menu item %zu reads '%s'", i, labels[i].c_str());
    }
  }

  // A meeting's join item tops the menu while it is set, and choosing it joins; taken away, the
  // menu is the table's again (the loop above ran without it).
  for (const char* label : {"Join Standup", "Join Weekly \u00e9quipe"}) {
    WCHECK(icon->set_join_item(label).ok(), "set_join_item(%s)", label);
  }
  actions.clear();
  std::vector<std::string> joined;
  std::thread join_chooser(choose_from_menu, 1, &joined);
  send_pointer(tray, WM_RBUTTONUP);
  join_chooser.join();
  WCHECK(joined.size() == entries.size() + 1, "with the join item the menu has %zu items",
         joined.size());
  WCHECK(!joined.empty() && joined[0] == "Join Weekly \u00e9quipe", "the first item reads '%s'",
         joined.empty() ? "" : joined[0].c_str());
  Recorder want_join;
  POINT at{};
  GetCursorPos(&at);
  want_join.record_anchor(anchor_at(Point{at.x, at.y}));
  want_join.join_meeting();
  WCHECK(actions.calls() == want_join.calls(), "the join item: got %s, want %s",
         join(actions.calls()).c_str(), join(want_join.calls()).c_str());
  WCHECK(icon->set_join_item("").ok(), "set_join_item(\"\")");
  WCHECK(icon->set_join_item("").ok(), "a second set_join_item(\"\")");
  std::vector<std::string> after;
  std::thread after_chooser(choose_from_menu, 1, &after);
  send_pointer(tray, WM_RBUTTONUP);
  after_chooser.join();
  WCHECK(after.size() == entries.size() && after[0] == entries[0].label,
         "after the meeting the menu has %zu items, the first '%s'", after.size(),
         after.empty() ? "" : after[0].c_str());

  // The icon comes back after a taskbar restart: removed from outside, then re-added.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray;
  data.uID = kWin32TrayIconId;
  WCHECK(Shell_NotifyIconW(NIM_DELETE, &data), "the icon was not there to remove");
  WCHECK(!Shell_NotifyIconW(NIM_DELETE, &data), "the icon was still there after removal");
  SendMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  WCHECK(Shell_NotifyIconW(NIM_DELETE, &data), "TaskbarCreated did not add the icon again");
  SendMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);

  // The application icon goes on the windows the thread already has, at both sizes.
  const HWND main_window = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                           100, nullptr, nullptr, nullptr, nullptr);
  install_app_icon();
  for (const WPARAM size : {ICON_BIG, ICON_SMALL}) {
    WCHECK(SendMessageW(main_window, WM_GETICON, size, 0) != 0, "no icon of kind %d",
           static_cast<int>(size));
  }
  DestroyWindow(main_window);

  created.value().reset();
  WCHECK(!Shell_NotifyIconW(NIM_DELETE, &data), "the icon outlived its port");
  return wintest::finish("tray");
}
