// The shell on Win32 + WebView2: one hidden popover window holding the web view, the page served
// from the embedded table under an https origin of our own, the bridge over chrome.webview
// messages, and a message loop that also runs scheduled tasks.
// clang-format off
// Project headers before windows.h, whose `near` and `far` macros would rewrite window/placement.h.
#include "bridge/wire.h"
#include "common/win_text.h"
#include "shell/page_policy.h"
#include "shell/reload_budget.h"
#include "shell/shell.h"
#include "store/files.h"

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <WebView2.h>

#include "shell/win32/com_handler.h"
#include "shell/page_replies.h"
#include "shell/win32/runtime_missing.h"
#include "shell/win32/single_instance.h"
// clang-format on

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace onvela {
namespace {

using win32::ComPtr;
using win32::make_handler;

// The page's origin: https, so that getUserMedia has its secure context. `.local` names stay on
// this machine; WebView2 answers every request to it from WebResourceRequested.
constexpr std::string_view kOrigin = "https://onvela.app.local";
constexpr wchar_t kWindowClass[] = L"OnvelaPopover";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;
// A suspend the page refused (it may still be letting go of the camera) is tried once more.
constexpr UINT kSuspendRetryMs = 10000;
constexpr char kRuntimeMissing[] =
    "the Microsoft Edge WebView2 Runtime is not installed; install it from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start Onvela again";

using onvela::from_wide;
using onvela::to_wide;

// A string WebView2 handed over, freed as it asks.
struct CoString {
  LPWSTR p = nullptr;
  ~CoString() { CoTaskMemFree(p); }
  std::wstring_view view() const {
    return p != nullptr ? std::wstring_view(p) : std::wstring_view();
  }
};

std::string hresult_text(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

// APIs that Wine 8 or older Windows 10 lack, looked up at run time instead of imported.
UINT window_dpi(HWND hwnd) {
  using Fn = UINT(WINAPI*)(HWND);
  static const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = fn != nullptr ? fn(hwnd) : 0;
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The browser's own arguments and defaults: the options object WebView2EnvironmentOptions.h would
// build with WRL, as a plain COM object.
class EnvironmentOptions final : public win32::ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring arguments)
      : ComObject(IID_ICoreWebView2EnvironmentOptions), arguments_(std::move(arguments)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

 private:
  static HRESULT copy(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*value == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*value, text.c_str(), bytes);
    return S_OK;
  }
  std::wstring arguments_;
  std::wstring language_;
  // The SDK this host is built with needs a runtime at least this new (from the SDK's header).
  std::wstring target_ = to_wide(ONVELA_WEBVIEW2_TARGET_VERSION);
};

// The popover as the window routines see it. The web view follows the window: hidden, the page
// sees `document.hidden` (and lets go of camera and microphone) and the view is suspended to give
// its memory back; shown, it runs again before the window appears.
class PopoverWindow final : public WindowPort {
 public:
  using Schedule = std::function<void(UINT delay_ms, std::function<void()> task)>;
  PopoverWindow(HWND hwnd, Schedule schedule) : hwnd_(hwnd), schedule_(std::move(schedule)) {}

  // The view of the moment (none between a browser process's end and its successor).
  void set_view(ICoreWebView2Controller* controller, ICoreWebView2* webview) {
    controller_ = controller;
    suspendable_.reset();
    if (webview != nullptr) {
      webview->QueryInterface(IID_ICoreWebView2_3, reinterpret_cast<void**>(suspendable_.put()));
    }
    ++hides_;  // a retry planned for the previous view is void
    if (controller_ != nullptr) controller_->put_IsVisible(IsWindowVisible(hwnd_));
  }

  Status show() override {
    ++hides_;
    // Resume answers at once, a suspend still on its way included; the window never waits for it.
    if (suspendable_) suspendable_->Resume();
    if (controller_ != nullptr) controller_->put_IsVisible(TRUE);
    ShowWindow(hwnd_, SW_SHOW);
    return ok_status();
  }
  Status hide() override {
    ShowWindow(hwnd_, SW_HIDE);
    if (controller_ != nullptr) controller_->put_IsVisible(FALSE);
    try_suspend(++hides_, true);
    return ok_status();
  }
  Status focus() override {
    SetForegroundWindow(hwnd_);
    if (controller_ != nullptr) {
      controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    return ok_status();
  }
  Status start_dragging() override {
    // The press went to the web view's own window; the system's move loop takes it from here.
    ReleaseCapture();
    PostMessageW(hwnd_, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    return ok_status();
  }
  Result<bool> is_visible() override { return IsWindowVisible(hwnd_) != FALSE; }
  Result<Point> outer_size() override {
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return Error{"window size unknown"};
    return Point{r.right - r.left, r.bottom - r.top};
  }
  Status move_to(Point position) override {
    if (!SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
      return Error{"cannot move the window"};
    }
    return ok_status();
  }
  Result<Rect> work_area(Point point) override {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST);
    if (!GetMonitorInfoW(monitor, &info)) return Error{"work area unknown"};
    const RECT& w = info.rcWork;
    return Rect{w.left, w.top, w.right - w.left, w.bottom - w.top};
  }

 private:
  // `hide` numbers the hide this belongs to: a show or a later hide voids it.
  void try_suspend(unsigned hide, bool retry) {
    if (!suspendable_) return;
    auto* done = make_handler<ICoreWebView2TrySuspendCompletedHandler>(
        IID_ICoreWebView2TrySuspendCompletedHandler, [this, hide, retry](HRESULT, BOOL suspended) {
          if (hide != hides_) {
            // Shown while the suspend was on its way: the view must run, whatever it answered.
            if (suspended && suspendable_ && IsWindowVisible(hwnd_)) suspendable_->Resume();
            return S_OK;
          }
          if (!suspended && retry) {
            schedule_(kSuspendRetryMs, [this, hide] {
              if (hide == hides_) try_suspend(hide, false);
            });
          }
          return S_OK;
        });
    suspendable_->TrySuspend(done);
    done->Release();
  }

  HWND hwnd_;
  Schedule schedule_;
  ICoreWebView2Controller* controller_ = nullptr;
  ComPtr<ICoreWebView2_3> suspendable_;  // null where the runtime predates suspending
  unsigned hides_ = 0;
};

class Win32Shell final : public Shell {
 public:
  explicit Win32Shell(const AppIdentity& identity) : Shell(identity) {}
  ~Win32Shell() override;

  using Shell::close_requested;
  using Shell::session_ending;

  const AppConfig* config = nullptr;
  std::atomic<HWND> hwnd = nullptr;                     // read by post_tasks on any thread
  std::atomic<DWORD> ui_thread = GetCurrentThreadId();  // read by quit() on any thread
  std::unique_ptr<PopoverWindow> window;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  std::optional<std::string> failure;
  bool runtime_missing = false;
  bool page_started = false;  // the first web view is up: a later failure leaves the app running
  ReloadBudget reloads = page_reload_budget();
  PageReplies replies;

  // Tasks from any thread, run on the UI thread; timers hold the delayed ones.
  std::mutex tasks_mutex;
  std::vector<std::pair<int, std::function<void()>>> tasks;
  std::map<UINT_PTR, std::function<void()>> timers;
  UINT_PTR next_timer = 1;

  void stop(std::string why) {
    if (!failure) failure = std::move(why);
    PostQuitMessage(0);
  }
  // A web view that cannot be made ends the start-up; once the app has run, it only loses its page
  // (the tray still works, and Quit).
  void view_failed(std::string why) {
    if (!page_started) return stop(std::move(why));
    std::fprintf(stderr, "onvela: %s\n", why.c_str());
  }
  // From any thread.
  void run_later(int delay_ms, std::function<void()> task) {
    std::lock_guard lock(tasks_mutex);
    tasks.emplace_back(delay_ms, std::move(task));
    post_tasks();
  }
  void post_tasks() {
    if (hwnd != nullptr) PostMessageW(hwnd, kRunTasks, 0, 0);
  }
  void run_tasks() {
    std::vector<std::pair<int, std::function<void()>>> due;
    {
      std::lock_guard lock(tasks_mutex);
      due.swap(tasks);
    }
    for (auto& [delay, task] : due) {
      if (delay <= 0) {
        task();
        continue;
      }
      const UINT_PTR id = next_timer++;
      timers.emplace(id, std::move(task));
      SetTimer(hwnd, id, static_cast<UINT>(delay), nullptr);
    }
  }
  void run_timer(UINT_PTR id) {
    KillTimer(hwnd, id);
    auto it = timers.find(id);
    if (it == timers.end()) return;
    std::function<void()> task = std::move(it->second);
    timers.erase(it);
    task();
  }

  std::wstring page_uri() const { return to_wide(page_address(kOrigin, config->window.page)); }

  void fit_view() {
    if (!controller) return;
    RECT r;
    GetClientRect(hwnd, &r);
    controller->put_Bounds(r);
  }

  void create_environment();
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* env);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* created);
  void drop_view();
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void install_page_handlers();
  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);

 private:
  Status run_impl(const AppConfig& app_config) override;
  WindowPort* main_window_impl() override { return window.get(); }
  Desktop desktop_impl() override;
  void emit_impl(std::string_view event, const nlohmann::json& payload) override;
  void schedule_impl(int delay_ms, std::function<void()> task) override {
    run_later(delay_ms, std::move(task));
  }
  void quit_impl() override;
};

// GetVersionEx answers what the manifest claims; ntdll's RtlGetVersion answers the real version.
PageEnv windows_page_env() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                         reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  if (get == nullptr || get(&info) != 0) return PageEnv{"Windows", ""};
  return PageEnv{"Windows " + std::to_string(info.dwMajorVersion) + "." +
                     std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber),
                 ""};
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* impl = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    impl = static_cast<Win32Shell*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
  }
  if (impl == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case kRunTasks:
      impl->run_tasks();
      return 0;
    case kQuit:
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      impl->run_timer(wp);
      return 0;
    case WM_SIZE:
      impl->fit_view();
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:  // the window lives for the whole process; a close request hides it
      impl->close_requested();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // Windows may end the process as soon as this returns: what must not be lost is saved now,
      // not when the loop would have ended.
      if (wp) {
        impl->session_ending();
        PostQuitMessage(0);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

HWND create_popover(Win32Shell* impl, const WindowConfig& config) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
  // A tool window has no taskbar button; topmost, as a popover over the tray.
  DWORD ex = WS_EX_TOOLWINDOW;
  if (config.always_on_top) ex |= WS_EX_TOPMOST;
  const std::wstring title = to_wide(config.title);
  HWND hwnd =
      CreateWindowExW(ex, kWindowClass, title.c_str(), WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                      config.width, config.height, nullptr, nullptr, wc.hInstance, impl);
  if (hwnd == nullptr) return nullptr;
  // The size is in logical pixels; the window's monitor may be scaled.
  const UINT dpi = window_dpi(hwnd);
  const int width = MulDiv(config.width, static_cast<int>(dpi), 96);
  const int height = MulDiv(config.height, static_cast<int>(dpi), 96);
  // Centred on the primary work area until the tray's position places it.
  RECT work{0, 0, width, height};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(hwnd, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return hwnd;
}

// Cancels a navigation that would leave our origin; true when it may go on.
bool confine(ICoreWebView2NavigationStartingEventArgs* args) {
  CoString uri;
  if (SUCCEEDED(args->get_Uri(&uri.p)) && is_own_origin(from_wide(uri.view()), kOrigin))
    return true;
  args->put_Cancel(TRUE);
  return false;
}

// Camera and microphone for our own page only; nothing else for anyone.
void answer_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  CoString uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_Uri(&uri.p);
  args->get_PermissionKind(&kind);
  PagePermission asked = PagePermission::other;
  if (kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA) asked = PagePermission::camera;
  if (kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE) asked = PagePermission::microphone;
  args->put_State(permission_allowed(asked, from_wide(uri.view()), kOrigin)
                      ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                      : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// Adds `on_event` as the handler of the view's event `add`; the view holds its only reference.
using ViewEvent = std::function<void(ICoreWebView2*)>;
template <class Interface, class OnEvent>
ViewEvent view_event(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Interface*,
                                                                     EventRegistrationToken*),
                     REFIID iid, OnEvent on_event) {
  return [add, iid = IID(iid), on_event](ICoreWebView2* view) {
    auto* handler = make_handler<Interface>(iid, [on_event](auto*... args) {
      on_event(args...);
      return S_OK;
    });
    EventRegistrationToken token{};
    (view->*add)(handler, &token);
    handler->Release();
  };
}

bool runtime_installed() {
  CoString version;
  const HRESULT hr = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version.p);
  return SUCCEEDED(hr) && !version.view().empty();
}

}  // namespace

void Win32Shell::create_environment() {
  // The engine's caches and profile may be lost, so they stay on this machine (local app data)
  // and never travel with a roaming profile; the settings stay in roaming app data.
  const std::wstring data = files::app_cache_dir(app_id()).wstring();
  auto* options = new EnvironmentOptions(L"--autoplay-policy=no-user-gesture-required");
  auto* done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT result, ICoreWebView2Environment* env) {
        return on_environment(result, env);
      });
  const HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(nullptr, data.c_str(), options, done);
  options->Release();
  done->Release();
  if (FAILED(hr)) on_environment(hr, nullptr);
}

HRESULT Win32Shell::on_environment(HRESULT result, ICoreWebView2Environment* env) {
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    if (!page_started) runtime_missing = true;
    view_failed(kRuntimeMissing);
    return S_OK;
  }
  if (FAILED(result) || env == nullptr) {
    view_failed("cannot start the web view (" + hresult_text(result) + ")");
    return S_OK;
  }
  env->AddRef();
  environment.reset(env);
  auto* done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this](HRESULT r, ICoreWebView2Controller* c) { return on_controller(r, c); });
  const HRESULT hr = env->CreateCoreWebView2Controller(hwnd, done);
  done->Release();
  if (FAILED(hr)) view_failed("cannot create the web view (" + hresult_text(hr) + ")");
  return S_OK;
}

HRESULT Win32Shell::on_controller(HRESULT result, ICoreWebView2Controller* created) {
  if (FAILED(result) || created == nullptr) {
    view_failed("cannot create the web view (" + hresult_text(result) + ")");
    return S_OK;
  }
  created->AddRef();
  controller.reset(created);
  if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
    view_failed("the web view has no page");
    return S_OK;
  }
  page_started = true;
  window->set_view(controller.get(), webview.get());  // hidden at start: the page sees it so
  fit_view();
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
  }
  install_page_handlers();
  webview->Navigate(page_uri().c_str());
  return S_OK;
}

// Lets go of a web view whose browser process has ended; its successor comes from a new
// environment.
void Win32Shell::drop_view() {
  replies.new_document();
  window->set_view(nullptr, nullptr);
  if (controller) controller->Close();
  webview.reset();
  controller.reset();
  environment.reset();
}

// A page left dead by a process's end is loaded again, within the same budget as on Linux; when
// the browser process itself ended, with a new environment and web view around it.
void Win32Shell::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) {
    std::fprintf(stderr, "onvela: a helper process of the web view ended (kind %d)\n",
                 static_cast<int>(kind));
    return;
  }
  if (!reloads.take(ReloadBudget::Clock::now())) {
    std::fprintf(stderr, "onvela: the page's web process ended again; not reloaded\n");
    return;
  }
  replies.new_document();
  if (browser) {
    std::fprintf(stderr, "onvela: the web view's browser process ended; starting it again\n");
    // Not from inside the ending view's own event.
    run_later(0, [this] {
      drop_view();
      create_environment();
    });
    return;
  }
  std::fprintf(stderr, "onvela: the page's web process ended; reloading the page\n");
  webview->Navigate(page_uri().c_str());
}

void Win32Shell::install_page_handlers() {
  // Every request to our origin comes from the embedded table.
  const std::wstring filter = to_wide(std::string(kOrigin) + "/*");
  webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  const ViewEvent listeners[] = {
      view_event(&ICoreWebView2::add_WebResourceRequested,
                 IID_ICoreWebView2WebResourceRequestedEventHandler,
                 [this](ICoreWebView2*, auto* args) { serve(args); }),
      // The view never leaves our origin, in no frame, and opens no other windows. A document of
      // our own that starts to load replaces the one whose calls are still being answered.
      view_event(&ICoreWebView2::add_NavigationStarting,
                 IID_ICoreWebView2NavigationStartingEventHandler,
                 [this](ICoreWebView2*, auto* args) {
                   if (confine(args)) replies.new_document();
                 }),
      view_event(&ICoreWebView2::add_FrameNavigationStarting,
                 IID_ICoreWebView2NavigationStartingEventHandler,
                 [](ICoreWebView2*, auto* args) { confine(args); }),
      view_event(&ICoreWebView2::add_ContentLoading, IID_ICoreWebView2ContentLoadingEventHandler,
                 [this](ICoreWebView2*, auto*) { replies.new_document(); }),
      view_event(
          &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, auto* args) { args->put_Handled(TRUE); }),  // by opening nothing
      view_event(&ICoreWebView2::add_PermissionRequested,
                 IID_ICoreWebView2PermissionRequestedEventHandler,
                 [](ICoreWebView2*, auto* args) { answer_permission(args); }),
      view_event(&ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
                 [this](ICoreWebView2*, auto* args) {
                   COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                   if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(kind);
                 }),
      view_event(&ICoreWebView2::add_WebMessageReceived,
                 IID_ICoreWebView2WebMessageReceivedEventHandler,
                 [this](ICoreWebView2*, auto* args) { on_web_message(args); }),
  };
  for (const ViewEvent& add : listeners) add(webview.get());

  // The bridge: the page's client over chrome.webview messages, before any page script runs.
  const std::string client =
      bridge_script(
          "(t) => window.chrome.webview.postMessage(t)",
          "window.chrome.webview.addEventListener(\"message\", (e) => deliver(e.data));") +
      page_env_script(windows_page_env());
  webview->AddScriptToExecuteOnDocumentCreated(to_wide(client).c_str(), nullptr);
}

void Win32Shell::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source, text;
  args->get_Source(&source.p);
  // The client always posts text; anything else reads as an empty call and is answered as one.
  if (FAILED(args->TryGetWebMessageAsString(&text.p))) text.p = nullptr;
  // The reply may come later, from any thread; it goes out on the UI thread, to the view of the
  // moment, and only while the document that called is still there.
  handle_page_message(from_wide(text.view()), from_wide(source.view()), kOrigin, handler(),
                      [this](const Json& id) -> CommandReply {
                        auto deliver = replies.reply_to(id, [this](const std::string& out) {
                          if (webview) webview->PostWebMessageAsString(to_wide(out).c_str());
                        });
                        return [this, deliver = std::move(deliver)](const Reply& answer) {
                          if (GetCurrentThreadId() == ui_thread) return deliver(answer);
                          run_later(0, [deliver, answer] { deliver(answer); });
                        };
                      });
}

void Win32Shell::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri.p))) return;
  if (!is_own_origin(from_wide(uri.view()), kOrigin)) return;
  // The path alone: the query and the fragment name no file.
  std::wstring path(uri.view().substr(kOrigin.size()));
  path = path.substr(0, path.find_first_of(L"?#"));
  const Result<Asset> asset = read_embedded(config->files, from_wide(path));
  int status = 200;
  std::wstring reason = L"OK";
  std::wstring headers = L"Cache-Control: no-store";
  ComPtr<IStream> body;
  if (asset) {
    headers += L"\r\nContent-Type: " + to_wide(asset.value().mime);
    const std::string& bytes = asset.value().body;
    body.reset(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<UINT>(bytes.size())));
  } else {
    status = 404;
    reason = L"Not Found";
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), status, reason.c_str(),
                                                       headers.c_str(), response.put()))) {
    args->put_Response(response.get());
  }
}

Win32Shell::~Win32Shell() {
  webview.reset();
  controller.reset();
  environment.reset();
  if (hwnd != nullptr) DestroyWindow(hwnd);
}

Status Win32Shell::run_impl(const AppConfig& app_config) {
  config = &app_config;
  ui_thread = GetCurrentThreadId();
  const win32::Launch launch = quit_requested()     ? win32::Launch::quit
                               : toggle_requested() ? win32::Launch::toggle
                                                    : win32::Launch::show;
  if (win32::hand_to_running_copy(app_id(), launch)) return ok_status();
  if (quit_requested()) return ok_status();  // no copy runs: there is nothing to end
  if (!runtime_installed()) {
    win32::tell_runtime_missing();
    return Error{kRuntimeMissing};
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return Error{"cannot start COM on the UI thread"};
  }
  hwnd = create_popover(this, config->window);
  if (hwnd == nullptr) {
    CoUninitialize();
    return Error{"cannot create the window"};
  }
  window = std::make_unique<PopoverWindow>(hwnd, [this](UINT ms, std::function<void()> task) {
    run_later(static_cast<int>(ms), std::move(task));
  });
  const bool listening =
      win32::listen_for_later_copies(app_id(), hwnd, [this](win32::Launch later) {
        if (later == win32::Launch::quit) return quit();
        later_launch(later == win32::Launch::toggle);
      });
  if (!listening) {
    std::fprintf(stderr,
                 "onvela: later launches cannot reach this copy (error %lu); each will run on its "
                 "own\n",
                 GetLastError());
  }
  create_environment();
  if (!failure) {
    if (const Status ready = set_up(); !ready) stop(ready.error());
  }
  if (!failure) launched();
  post_tasks();  // tasks scheduled before the window existed

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  win32::stop_listening();
  if (runtime_missing) win32::tell_runtime_missing();
  if (controller) controller->Close();
  webview.reset();
  controller.reset();
  environment.reset();
  window.reset();
  DestroyWindow(hwnd);
  hwnd = nullptr;
  CoUninitialize();
  if (failure) return Error{*failure};
  return ok_status();
}

Desktop Win32Shell::desktop_impl() {
  Desktop d;
  d.display = DisplayKind::kWin32;
  d.window = hwnd;
  return d;
}

void Win32Shell::emit_impl(std::string_view event, const nlohmann::json& payload) {
  if (!webview) return;  // before the page, nobody listens
  webview->ExecuteScript(to_wide(event_script(event, payload)).c_str(), nullptr);
}

// From any thread: the loop to end is the UI thread's, wherever quit() is called.
void Win32Shell::quit_impl() {
  const HWND target = hwnd;
  if (target != nullptr && PostMessageW(target, kQuit, 0, 0)) return;
  PostThreadMessageW(ui_thread, WM_QUIT, 0, 0);
}

std::unique_ptr<Shell> make_shell(const AppIdentity& identity) {
  return std::make_unique<Win32Shell>(identity);
}

}  // namespace onvela
