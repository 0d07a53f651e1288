// The shell on Win32 + WebView2: one hidden popover window holding the web view, the page served
// from the embedded table under an https origin of our own, the bridge over chrome.webview
// messages, and a message loop that also runs scheduled tasks.
// clang-format off
// Project headers before windows.h, whose `near` and `far` macros would rewrite app.h.
#include "bridge/wire.h"
#include "shell/reload_budget.h"
#include "shell/shell.h"
#include "store/files.h"

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <WebView2.h>

#include "shell/win32/com_handler.h"
#include "shell/win32/single_instance.h"
// clang-format on

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr std::wstring_view kOrigin = L"https://onvela.app.local";
constexpr wchar_t kWindowClass[] = L"OnvelaPopover";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr char kRuntimeMissing[] =
    "the Microsoft Edge WebView2 Runtime is not installed; install it from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start Onvela again";

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// A string WebView2 handed over, freed as it asks.
struct CoString {
  LPWSTR p = nullptr;
  ~CoString() { CoTaskMemFree(p); }
  std::wstring_view view() const {
    return p != nullptr ? std::wstring_view(p) : std::wstring_view();
  }
};

// Whether `uri` lies in our origin: the origin itself or a path under it.
bool is_own_uri(std::wstring_view uri) {
  return uri.starts_with(kOrigin) && (uri.size() == kOrigin.size() || uri[kOrigin.size()] == L'/');
}

std::string hresult_text(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

// The runtime-missing message box; ONVELA_NO_MESSAGE_BOX=1 writes its text to stderr instead (for
// headless test runs, where a box would wait for a click).
void tell_runtime_missing() {
  const char* quiet = std::getenv("ONVELA_NO_MESSAGE_BOX");
  if (quiet != nullptr && std::string_view(quiet) == "1") {
    std::fprintf(stderr, "onvela: %s\n", kRuntimeMissing);
    return;
  }
  MessageBoxW(nullptr,
              L"Onvela needs the Microsoft Edge WebView2 Runtime.\n\nInstall it from "
              L"https://developer.microsoft.com/microsoft-edge/webview2/ and start Onvela again.",
              L"Onvela", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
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
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }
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
  LONG refs_ = 1;
  std::wstring arguments_;
  std::wstring language_;
  // The SDK this host is built with needs a runtime at least this new (from the SDK's header).
  std::wstring target_ = widen(ONVELA_WEBVIEW2_TARGET_VERSION);
};

// The popover as the window routines see it.
class PopoverWindow final : public WindowPort {
 public:
  explicit PopoverWindow(HWND hwnd) : hwnd_(hwnd) {}
  void set_controller(ICoreWebView2Controller* controller) { controller_ = controller; }

  Status show() override {
    ShowWindow(hwnd_, SW_SHOW);
    return ok_status();
  }
  Status hide() override {
    ShowWindow(hwnd_, SW_HIDE);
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
  HWND hwnd_;
  ICoreWebView2Controller* controller_ = nullptr;
};

}  // namespace

struct Shell::Impl {
  std::string app_id;
  std::function<void()> on_second_launch;
  std::function<void()> on_toggle;
  bool toggle_requested = false;
  CommandHandler handler;
  std::function<Status()> setup;
  std::function<void()> on_close;
  const AppConfig* config = nullptr;
  std::atomic<HWND> hwnd = nullptr;  // read by post_tasks on any thread
  DWORD ui_thread = GetCurrentThreadId();
  std::unique_ptr<PopoverWindow> window;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  std::optional<std::string> failure;
  bool runtime_missing = false;
  ReloadBudget reloads{3, std::chrono::seconds(60)};  // as on Linux

  // Tasks from any thread, run on the UI thread; timers hold the delayed ones.
  std::mutex tasks_mutex;
  std::vector<std::pair<int, std::function<void()>>> tasks;
  std::map<UINT_PTR, std::function<void()>> timers;
  UINT_PTR next_timer = 1;

  void stop(std::string why) {
    if (!failure) failure = std::move(why);
    PostQuitMessage(0);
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

  std::wstring page_uri() const {
    return std::wstring(kOrigin) + L"/" + widen(config->window.page);
  }

  void fit_view() {
    if (!controller) return;
    RECT r;
    GetClientRect(hwnd, &r);
    controller->put_Bounds(r);
  }

  void create_environment();
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* env);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* created);
  void install_page_handlers();
  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
};

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* impl = reinterpret_cast<Shell::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    impl = static_cast<Shell::Impl*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
  }
  if (impl == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case kRunTasks:
      impl->run_tasks();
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
      if (impl->on_close) {
        impl->on_close();
      } else {
        ShowWindow(hwnd, SW_HIDE);
      }
      return 0;
    case WM_ENDSESSION:
      if (wp) PostQuitMessage(0);  // pending saves still run as the loop ends
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

HWND create_popover(Shell::Impl* impl, const WindowConfig& config) {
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
  const std::wstring title = widen(config.title);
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

bool runtime_installed() {
  CoString version;
  const HRESULT hr = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version.p);
  return SUCCEEDED(hr) && !version.view().empty();
}

}  // namespace

void Shell::Impl::create_environment() {
  const std::wstring data = (files::app_data_dir(app_id) / "webdata").wstring();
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

HRESULT Shell::Impl::on_environment(HRESULT result, ICoreWebView2Environment* env) {
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    runtime_missing = true;
    stop(kRuntimeMissing);
    return S_OK;
  }
  if (FAILED(result) || env == nullptr) {
    stop("cannot start the web view (" + hresult_text(result) + ")");
    return S_OK;
  }
  env->AddRef();
  environment.reset(env);
  auto* done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this](HRESULT r, ICoreWebView2Controller* c) { return on_controller(r, c); });
  const HRESULT hr = env->CreateCoreWebView2Controller(hwnd, done);
  done->Release();
  if (FAILED(hr)) stop("cannot create the web view (" + hresult_text(hr) + ")");
  return S_OK;
}

HRESULT Shell::Impl::on_controller(HRESULT result, ICoreWebView2Controller* created) {
  if (FAILED(result) || created == nullptr) {
    stop("cannot create the web view (" + hresult_text(result) + ")");
    return S_OK;
  }
  created->AddRef();
  controller.reset(created);
  if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
    stop("the web view has no page");
    return S_OK;
  }
  window->set_controller(controller.get());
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

void Shell::Impl::install_page_handlers() {
  EventRegistrationToken token{};
  // Every request to our origin comes from the embedded table.
  const std::wstring filter = std::wstring(kOrigin) + L"/*";
  webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  auto* requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        serve(args);
        return S_OK;
      });
  webview->add_WebResourceRequested(requested, &token);
  requested->Release();

  // The view never leaves our origin, and opens no other windows.
  auto* navigating = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        CoString uri;
        if (FAILED(args->get_Uri(&uri.p)) || !is_own_uri(uri.view())) args->put_Cancel(TRUE);
        return S_OK;
      });
  webview->add_NavigationStarting(navigating, &token);
  navigating->Release();
  auto* new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);  // handled by opening nothing
        return S_OK;
      });
  webview->add_NewWindowRequested(new_window, &token);
  new_window->Release();

  // Camera and microphone for our own page only; nothing else for anyone.
  auto* permission = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      IID_ICoreWebView2PermissionRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        CoString uri;
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        args->get_Uri(&uri.p);
        args->get_PermissionKind(&kind);
        const bool media = kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA ||
                           kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
        args->put_State(media && is_own_uri(uri.view()) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                        : COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
      });
  webview->add_PermissionRequested(permission, &token);
  permission->Release();

  // A page whose renderer ended is loaded again, within the same budget as on Linux.
  auto* failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
            kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
          std::fprintf(stderr, "onvela: a web view process ended (kind %d)\n",
                       static_cast<int>(kind));
          return S_OK;
        }
        if (!reloads.take(ReloadBudget::Clock::now())) {
          std::fprintf(stderr, "onvela: the page's web process ended again; not reloaded\n");
          return S_OK;
        }
        std::fprintf(stderr, "onvela: the page's web process ended; reloading the page\n");
        webview->Navigate(page_uri().c_str());
        return S_OK;
      });
  webview->add_ProcessFailed(failed, &token);
  failed->Release();

  // The bridge: the page's client over chrome.webview messages, before any page script runs.
  const std::string client =
      "(() => { const deliver = (" + std::string(ipc_client_script()) +
      ")(window, (t) => window.chrome.webview.postMessage(t));"
      " window.chrome.webview.addEventListener(\"message\", (e) => deliver(e.data)); })();";
  webview->AddScriptToExecuteOnDocumentCreated(widen(client).c_str(), nullptr);
  auto* message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        on_web_message(args);
        return S_OK;
      });
  webview->add_WebMessageReceived(message, &token);
  message->Release();
}

void Shell::Impl::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source, text;
  args->get_Source(&source.p);
  // The client always posts text; anything else reads as an empty call and is answered as one.
  if (FAILED(args->TryGetWebMessageAsString(&text.p))) text.p = nullptr;
  Call call = read_call(narrow(text.view()));
  ICoreWebView2* view = webview.get();
  view->AddRef();
  // The reply may come later; it keeps the view alive and goes out on the UI thread.
  auto send = [this, view, id = call.id](const Result<nlohmann::json>& answer) {
    auto post = [view, out = widen(reply_text(id, answer))] {
      view->PostWebMessageAsString(out.c_str());
      view->Release();
    };
    if (GetCurrentThreadId() == ui_thread) {
      post();
    } else {
      std::lock_guard lock(tasks_mutex);
      tasks.emplace_back(0, std::move(post));
      post_tasks();
    }
  };
  if (!call.error.empty()) {
    send(Error{call.error});
  } else if (!is_own_uri(source.view()) || !handler) {
    send(Error{"command " + call.command + " not allowed"});
  } else {
    handler(call.command, call.args, std::move(send));
  }
}

void Shell::Impl::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri.p))) return;
  if (!is_own_uri(uri.view())) return;
  // The path alone: the query and the fragment name no file.
  std::wstring path(uri.view().substr(kOrigin.size()));
  path = path.substr(0, path.find_first_of(L"?#"));
  const Result<Asset> asset = read_embedded(config->files, narrow(path));
  int status = 200;
  std::wstring reason = L"OK";
  std::wstring headers = L"Cache-Control: no-store";
  ComPtr<IStream> body;
  if (asset) {
    headers += L"\r\nContent-Type: " + widen(asset.value().mime);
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

Shell::Shell(const AppIdentity& identity) : impl_(std::make_unique<Impl>()) {
  impl_->app_id = std::string(identity.id);
}

Shell::~Shell() {
  impl_->webview.reset();
  impl_->controller.reset();
  impl_->environment.reset();
  if (impl_->hwnd != nullptr) DestroyWindow(impl_->hwnd);
}

void Shell::install_single_instance(std::function<void()> on_second_launch) {
  impl_->on_second_launch = std::move(on_second_launch);
}

void Shell::install_toggle(std::function<void()> on_toggle) {
  impl_->on_toggle = std::move(on_toggle);
}

void Shell::request_toggle() { impl_->toggle_requested = true; }

void Shell::install_dispatch(CommandHandler handler) { impl_->handler = std::move(handler); }

void Shell::install_setup(std::function<Status()> setup) { impl_->setup = std::move(setup); }

Status Shell::run(const AppConfig& config) {
  Impl& impl = *impl_;
  impl.config = &config;
  impl.ui_thread = GetCurrentThreadId();
  if (win32::hand_to_running_copy(impl.app_id, impl.toggle_requested)) return ok_status();
  if (!runtime_installed()) {
    tell_runtime_missing();
    return Error{kRuntimeMissing};
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return Error{"cannot start COM on the UI thread"};
  }
  impl.hwnd = create_popover(&impl, config.window);
  if (impl.hwnd == nullptr) {
    CoUninitialize();
    return Error{"cannot create the window"};
  }
  impl.window = std::make_unique<PopoverWindow>(impl.hwnd);
  win32::listen_for_later_copies(impl.app_id, impl.hwnd, [&impl](bool toggle) {
    if (toggle && impl.on_toggle) {
      impl.on_toggle();
    } else if (!toggle && impl.on_second_launch) {
      impl.on_second_launch();
    }
  });
  impl.create_environment();
  if (!impl.failure && impl.setup) {
    const Status ready = impl.setup();
    if (!ready) impl.stop(ready.error());
  }
  if (!impl.failure && impl.toggle_requested && impl.on_toggle) impl.on_toggle();
  impl.post_tasks();  // tasks scheduled before the window existed

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  win32::stop_listening();
  if (impl.runtime_missing) tell_runtime_missing();
  if (impl.controller) impl.controller->Close();
  impl.webview.reset();
  impl.controller.reset();
  impl.environment.reset();
  impl.window.reset();
  DestroyWindow(impl.hwnd);
  impl.hwnd = nullptr;
  CoUninitialize();
  if (impl.failure) return Error{*impl.failure};
  return ok_status();
}

WindowPort* Shell::main_window() { return impl_->window.get(); }

void Shell::on_close_request(std::function<void()> handler) {
  impl_->on_close = std::move(handler);
}

Desktop Shell::desktop() {
  Desktop d;
  d.display = DisplayKind::kWin32;
  d.window = impl_->hwnd;
  return d;
}

void Shell::emit(std::string_view event, const nlohmann::json& payload) {
  if (!impl_->webview || !is_valid_event_name(event)) return;  // before the page, nobody listens
  impl_->webview->ExecuteScript(widen(event_script(event, payload)).c_str(), nullptr);
}

void Shell::schedule(int delay_ms, std::function<void()> task) {
  std::lock_guard lock(impl_->tasks_mutex);
  impl_->tasks.emplace_back(delay_ms, std::move(task));
  impl_->post_tasks();
}

void Shell::quit() { PostQuitMessage(0); }

}  // namespace onvela
