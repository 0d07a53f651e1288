// WebView2Loader.dll for the Wine tests: no WebView2 runtime exists for Wine, so this DLL answers
// the loader's entry points with an environment, controller and web view of its own, built on the
// C vtables of the SDK's WebView2.h (CINTERFACE), so that every slot sits where the real runtime
// has it and every method we answer is checked against the real signature. Slots we do not answer
// log their interface and index and return E_NOTIMPL.
//
// It writes every call and event as one JSON line to %ONVELA_WEBVIEW_LOG%, and runs the commands a
// test appends to %ONVELA_WEBVIEW_COMMANDS% (one per line, tab-separated: id, verb, arguments) on
// the thread that created the environment, as the runtime raises its events there.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <WebView2.h>
#include <shlwapi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Text and the log.

std::string narrow(std::wstring_view text) {
  // WideCharToMultiByte fails when it is given a length of 0, so empty text is answered before the
  // call.
  if (text.empty()) return {};
  // The first call has no buffer and only measures. The length is passed explicitly, so no
  // terminator is counted and the string ends up with exactly n bytes. A view need not be
  // null-terminated, which is why -1 is not used here.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Measures and then converts, the reverse of narrow. Commands are read as UTF-8 bytes and pass
// through here before they reach the shell as wide strings.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  // The bytes are taken as unsigned: with a signed char, each byte of a non-ASCII letter would be
  // negative, fall under 0x20 and be escaped as a control character.
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
std::string quote(std::wstring_view text) { return quote(narrow(text)); }

// Response bodies can hold any bytes, which a JSON string cannot carry, so they are logged in this
// form. Three bytes make 24 bits and four digits: "Man" is 0x4D616E, which splits into 19, 22, 5
// and 46 and gives "TWFu".
std::string base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round to a huge number for bodies of
  // zero or one byte.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts a byte of 0x80 or more would be sign-extended and overwrite the bits of
    // its neighbours.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  // One byte is left over: its 8 bits fill two digits, the second padded with zero bits, and two
  // '=' complete the group. "M" gives "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    // Two bytes are left over: 16 bits fill three digits and one '=' completes the group. "Ma"
    // gives "TWE=".
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

// One log line: {"seq": n, "ev": name, ...fields}.
class Line {
 public:
  // Builds the fields without braces, since the destructor adds the sequence number in front of
  // them. The setters below return the object, so a chain on a temporary is written once, at the
  // end of the full statement.
  explicit Line(std::string_view ev) : text_("\"ev\":" + quote(ev)) {}
  Line& str(std::string_view key, std::string_view value) { return raw(key, quote(value)); }
  Line& str(std::string_view key, std::wstring_view value) { return raw(key, quote(value)); }
  Line& num(std::string_view key, long long value) { return raw(key, std::to_string(value)); }
  Line& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
  // The value goes in unquoted, so the caller has to pass valid JSON. The number and flag setters
  // rely on this, as do the callers that log arrays, nested objects or null.
  Line& raw(std::string_view key, std::string_view json) {
    text_ += "," + quote(key) + ":" + std::string(json);
    return *this;
  }
  // Writing happens here, not in the setters. A named Line is therefore written when its scope
  // ends, after lines that were logged while it was still being filled.
  ~Line();

 private:
  std::string text_;
};

// Guards the sequence number and the write together, so lines made on different threads reach the
// file in the order of their numbers.
std::mutex log_mutex;
// Keeps this value when no log path is set or the file cannot be opened, and then Line drops its
// text.
HANDLE log_file = INVALID_HANDLE_VALUE;
long long log_seq = 0;

Line::~Line() {
  std::lock_guard lock(log_mutex);
  if (log_file == INVALID_HANDLE_VALUE) return;
  // The line is put together in full and handed over in a single write. The number is raised just
  // before use, so the first line has seq 1, and it does not move while there is no log.
  const std::string line = "{\"seq\":" + std::to_string(++log_seq) + "," + text_ + "}\n";
  DWORD written = 0;
  WriteFile(log_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Reads an environment variable. An unset, an empty and an overlong one give the same empty
// string, which callers take to mean that the feature is off.
std::wstring env_var(const wchar_t* name) {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(name, buf, static_cast<DWORD>(std::size(buf)));
  // When the buffer is too small the function returns the size it needs instead of the length
  // copied. The upper test keeps that number from being used as a length: with 520 characters of
  // room, values of up to 519 are accepted.
  return n > 0 && n < std::size(buf) ? std::wstring(buf, n) : std::wstring();
}

// Strings handed out through COM are freed by the caller with CoTaskMemFree, so they have to be
// allocated with CoTaskMemAlloc. One extra character is reserved for the terminator, which the
// view may lack.
HRESULT co_string(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  // The copy writes no terminator, so the next statement adds it.
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

// The other side of co_string: copies a string received from a COM getter and frees it. Null gives
// an empty string, and CoTaskMemFree ignores null.
std::wstring take_co_string(LPWSTR p) {
  std::wstring out = p != nullptr ? p : L"";
  CoTaskMemFree(p);
  return out;
}

// ---------------------------------------------------------------------------------------------
// COM objects over the SDK's C vtables.

struct Object {
  // Has to stay the first member, and Object must not gain virtual functions. A COM caller takes
  // the first pointer in the object as the method table, and a hidden C++ one would land in its
  // place.
  const void* vtbl;
  // The name used for this object in log lines. The pointer is kept without a copy, so it should
  // be a literal.
  const char* kind;
  const IID* const* iids;  // the interfaces this object answers, null-terminated
  // The first reference belongs to whoever called make. It is either handed on, through an out
  // parameter or into an owning field, or given up with release.
  LONG refs = 1;
  // Deletes the object as its real type. Object has no virtual destructor, so deleting through an
  // Object pointer would skip the release of what the derived type holds.
  void (*destroy)(Object*);
};

// Turns the interface pointer that a method receives back into the object behind it. The cast is
// unchecked: T has to be the type given to make, or a base of it such as EventSource.
template <class T>
T* me(void* self) {
  return static_cast<T*>(reinterpret_cast<Object*>(self));
}
// Shows an object as one of its COM interfaces. It adds no reference, so an object that goes out
// to a caller needs add_ref first, unless a fresh reference from make is being passed on. Null
// stays null.
template <class I>
I* as(Object* object) {
  return reinterpret_cast<I*>(object);
}
void add_ref(Object* o) { InterlockedIncrement(&o->refs); }
// Accepts null, so destructors can release members that were not set. add_ref has no such check,
// and its callers test first where the pointer may be null.
void release(Object* o) {
  if (o != nullptr && InterlockedDecrement(&o->refs) == 0) o->destroy(o);
}

// One pointer serves each listed interface, because the numbered WebView2 interfaces extend one
// another and share a single method table. IUnknown is answered without being listed. An unknown
// interface gets a null pointer and E_NOINTERFACE, as COM requires.
HRESULT STDMETHODCALLTYPE object_qi(Object* self, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  bool known = IsEqualIID(riid, IID_IUnknown);
  for (const IID* const* iid = self->iids; !known && *iid != nullptr; ++iid) {
    known = IsEqualIID(riid, **iid);
  }
  if (!known) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The caller receives a reference of its own, to be balanced with Release.
  add_ref(self);
  *out = self;
  return S_OK;
}
ULONG STDMETHODCALLTYPE object_add_ref(Object* self) { return InterlockedIncrement(&self->refs); }
ULONG STDMETHODCALLTYPE object_release(Object* self) {
  // The count is kept from the decrement itself, because after destroy the object can no longer be
  // read for the return value.
  const LONG left = InterlockedDecrement(&self->refs);
  if (left == 0) self->destroy(self);
  return static_cast<ULONG>(left);
}

// Each slot gets its own instantiation, and that is how the function knows which index was called.
// It reads self alone, whatever arguments the real method has, and leaves out parameters
// untouched.
template <size_t Slot>
HRESULT STDMETHODCALLTYPE unanswered(Object* self) {
  Line("not-implemented").str("interface", self->kind).num("slot", static_cast<long long>(Slot));
  return E_NOTIMPL;
}
// The number of stubs generated. A method table with more slots than this stops the build in
// base_vtbl, and the number then has to grow.
constexpr size_t kMaxSlots = 192;
// Expands to an array holding unanswered<0>, unanswered<1> and so on, so that the entry at index i
// reports slot i.
template <size_t... Slot>
std::array<void*, sizeof...(Slot)> unanswered_table(std::index_sequence<Slot...>) {
  return {reinterpret_cast<void*>(&unanswered<Slot>)...};
}

// A vtable whose every slot logs and answers E_NOTIMPL, with IUnknown filled in.
template <class Vtbl>
Vtbl base_vtbl() {
  // The loop below treats the table as a plain array of pointers, so its size has to be a whole
  // number of pointers and must not run past the stubs.
  static_assert(sizeof(Vtbl) % sizeof(void*) == 0 && sizeof(Vtbl) / sizeof(void*) <= kMaxSlots);
  static const auto stubs = unanswered_table(std::make_index_sequence<kMaxSlots>());
  Vtbl v;
  void** slots = reinterpret_cast<void**>(&v);
  // Filling by index also covers the methods that nobody names. The callers then overwrite single
  // slots by name, where the compiler checks the signature against the SDK header.
  for (size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i) slots[i] = stubs[i];
  // In COM the first three slots are QueryInterface, AddRef and Release, in this order.
  slots[0] = reinterpret_cast<void*>(&object_qi);
  slots[1] = reinterpret_cast<void*>(&object_add_ref);
  slots[2] = reinterpret_cast<void*>(&object_release);
  return v;
}

// Creates an object with one reference, owned by the caller. The method table and the interface
// list are kept by address, so both need static storage.
template <class T>
T* make(const void* vtbl, const char* kind, const IID* const* iids) {
  T* t = new T();
  t->vtbl = vtbl;
  t->kind = kind;
  t->iids = iids;
  // A lambda without captures becomes a plain function pointer, and this one remembers T for the
  // delete.
  t->destroy = [](Object* o) { delete static_cast<T*>(o); };
  return t;
}

// Event handlers by event name, as add_X / remove_X keep them.
struct EventSource : Object {
  // Event name to token to handler, with one reference held for each handler. Tokens rise, so the
  // inner map also lists the handlers in the order they were added.
  std::map<std::string, std::map<INT64, IUnknown*>> handlers;
  // Releases the handlers the shell did not remove before the object went.
  ~EventSource() {
    for (auto& [name, list] : handlers) {
      for (auto& [token, h] : list) IUnknown_Release(h);
    }
  }
};
// One counter serves all event sources, so a token is not repeated between objects. It starts at
// 1, so a zeroed token matches no handler.
INT64 next_token = 1;

// Both pointers are checked before the reference is taken, so a refused call changes nothing. The
// event text is the key that raise later looks up.
HRESULT add_handler(void* self, const char* event, void* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  auto* source = me<EventSource>(self);
  auto* h = static_cast<IUnknown*>(handler);
  IUnknown_AddRef(h);
  token->value = next_token++;
  source->handlers[event][token->value] = h;
  Line("add-handler").str("object", source->kind).str("event", event);
  return S_OK;
}
// An unknown token is not an error: the call is logged and answers S_OK either way. The reference
// taken by add_handler is given back here.
HRESULT remove_handler(void* self, const char* event, EventRegistrationToken token) {
  auto* source = me<EventSource>(self);
  auto& list = source->handlers[event];
  auto it = list.find(token.value);
  if (it != list.end()) {
    IUnknown_Release(it->second);
    list.erase(it);
  }
  Line("remove-handler").str("object", source->kind).str("event", event);
  return S_OK;
}

// Fills the add and remove slots of one event. The event's name as text becomes the key, so raise
// has to be called with exactly the same spelling. The auto parameters let one macro fit each
// event's own handler type.
#define EVENT(v, Name)                                                             \
  (v).add_##Name = [](auto* self, auto* h, EventRegistrationToken* t) -> HRESULT { \
    return add_handler(self, #Name, h, t);                                         \
  };                                                                               \
  (v).remove_##Name = [](auto* self, EventRegistrationToken t) -> HRESULT {        \
    return remove_handler(self, #Name, t);                                         \
  }

// Raises one event: each handler's Invoke(sender, args), in the order they were added. Returns
// how many handlers ran.
template <class Handler, class Sender, class Args>
int raise(EventSource* source, const char* event, Sender* sender, Args* args) {
  // Works on a copy with references of its own, because a handler may add or remove handlers,
  // itself included, while it runs. One removed halfway is still called this time, and one added
  // waits for the next event.
  std::vector<IUnknown*> list;
  for (auto& [token, h] : source->handlers[event]) {
    IUnknown_AddRef(h);
    list.push_back(h);
  }
  for (IUnknown* h : list) {
    // Unchecked: the Handler type given to raise has to be the one the SDK uses for this event,
    // since the stored pointer is a plain IUnknown.
    auto* typed = reinterpret_cast<Handler*>(h);
    typed->lpVtbl->Invoke(typed, sender, args);
    IUnknown_Release(h);
  }
  return static_cast<int>(list.size());
}

// ---------------------------------------------------------------------------------------------
// The UI thread's pump: tasks the runtime would run later, and the test's commands.

struct Environment;
struct Controller;
struct WebView;

// The state of the thread that created the first environment. No lock guards it, so its tasks,
// commands and newest objects have to be used on that thread.
struct Pump {
  // Recorded once by start_pump and compared by on_ui_thread.
  DWORD thread = 0;
  HWND hwnd = nullptr;
  // Work waiting to run in pump_proc, oldest first.
  std::deque<std::function<void()>> tasks;
  std::wstring commands_path;
  // How many bytes of the command file have been consumed, which is where the next read starts.
  LONGLONG commands_read = 0;
  // The end of the last read when it did not finish with a newline. It is completed by a later
  // read.
  std::string partial;
  bool busy = false;
  Environment* environment = nullptr;  // the newest, each holding a reference
  Controller* controller = nullptr;
  WebView* webview = nullptr;
} pump;

constexpr UINT kRunTasks = WM_APP + 7;
void run_commands();

// Puts off a callback until the current call has returned and messages are pumped, as the real
// asynchronous methods do. Tasks hold raw pointers, so the code that queues one takes the
// references first and the task gives them back.
void later(std::function<void()> task) {
  pump.tasks.push_back(std::move(task));
  PostMessageW(pump.hwnd, kRunTasks, 0, 0);
}

LRESULT CALLBACK pump_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunTasks) {
    // One message drains the queue, including tasks that the running ones add. The messages posted
    // for those tasks then find it empty and do nothing.
    while (!pump.tasks.empty()) {
      // The task leaves the queue before it runs. If a handler opens a nested message loop, this
      // procedure is entered again and must not find the same task still waiting.
      auto task = std::move(pump.tasks.front());
      pump.tasks.pop_front();
      task();
    }
    return 0;
  }
  if (msg == WM_TIMER) {
    if (!pump.busy) {  // a modal loop inside a handler must not run commands within commands
      pump.busy = true;
      run_commands();
      pump.busy = false;
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Both loader entry points may come first, so each calls this, and the flag opens the file a
// single time. Without the variable the log stays closed and the rest works as usual.
void open_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::wstring path = env_var(L"ONVELA_WEBVIEW_LOG");
    if (path.empty()) return;
    // Append access sends each write to the end of the file, and OPEN_ALWAYS keeps what it already
    // holds. The sharing flags let the test read, or even delete, the log while it is open here.
    log_file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  });
}

void start_pump() {
  open_log();
  // The first call decides the thread. Later environments share the same window, queue and command
  // file.
  if (pump.hwnd != nullptr) return;
  pump.thread = GetCurrentThreadId();
  pump.commands_path = env_var(L"ONVELA_WEBVIEW_COMMANDS");
  WNDCLASSW wc{};
  wc.lpfnWndProc = pump_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OnvelaWebViewStandIn";
  RegisterClassW(&wc);
  // A message-only window receives posted messages and timers but is not shown and is not found
  // among the top-level windows.
  pump.hwnd = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
  // Looks for new commands every 20 ms. Without a command file no timer runs, while queued tasks
  // still arrive through posted messages.
  if (!pump.commands_path.empty()) SetTimer(pump.hwnd, 1, 20, nullptr);
}

// Lets a method refuse a call from the wrong thread with RPC_E_WRONG_THREAD, and leaves a line in
// the log so that the test can see which call it was.
bool on_ui_thread(const char* call) {
  if (GetCurrentThreadId() == pump.thread) return true;
  Line("wrong-thread").str("call", call);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Small objects: deferrals, headers, requests, responses, frame infos.

struct Deferral : Object {
  // Set when the deferral is handed out and emptied when it completes.
  std::function<void()> on_complete;
};
const IID* const kDeferralIids[] = {&IID_ICoreWebView2Deferral, nullptr};
const ICoreWebView2DeferralVtbl* deferral_vtbl() {
  // The table is built once, on first use, and keeps its address for the life of the process,
  // because each object made from it points here. The other method tables below follow the same
  // pattern.
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2DeferralVtbl>();
    v.Complete = [](ICoreWebView2Deferral* self) -> HRESULT {
      auto* d = me<Deferral>(self);
      Line("deferral-complete");
      // The callback is taken out before it runs, so a second Complete finds nothing and has no
      // effect.
      if (d->on_complete) std::exchange(d->on_complete, nullptr)();
      return S_OK;
    };
    return v;
  }();
  return &v;
}

// The outcome of an event whose handler may defer it: `report` runs once the handlers returned
// with no deferral taken, or when the deferral they took completes.
struct Deferrable {
  // Logs the outcome and drops the reference that keeps the arguments alive. It is moved out
  // before it runs, so it happens once, and the function itself outlives the arguments it may be
  // freeing.
  std::function<void()> report;
  // Stays set after the deferral completes, so finish leaves the report to Complete even when
  // Complete was called inside the handler.
  bool deferred = false;
  HRESULT defer(ICoreWebView2Deferral** out) {
    if (out == nullptr) return E_POINTER;
    auto* d = make<Deferral>(deferral_vtbl(), "Deferral", kDeferralIids);
    deferred = true;
    // Holds a bare pointer to the event arguments. They stay alive until then because the
    // reference that report gives up has not been released yet.
    d->on_complete = [this] {
      if (report) std::exchange(report, nullptr)();
    };
    *out = as<ICoreWebView2Deferral>(d);
    return S_OK;
  }
  // To be called after the handlers have returned. With a deferral taken it does nothing, and the
  // log line comes whenever Complete is called.
  void finish() {
    if (!deferred && report) std::exchange(report, nullptr)();
  }
};

struct Headers : Object {
  // Kept in order with repeated names allowed, since a response may carry the same header twice.
  std::vector<std::pair<std::wstring, std::wstring>> list;
  // Gives the first entry of that name in any letter case, or null, also for a null name. The
  // pointer holds until the list changes.
  const std::wstring* find(LPCWSTR name) const {
    for (auto& [n, v] : list) {
      if (name != nullptr && _wcsicmp(n.c_str(), name) == 0) return &v;
    }
    return nullptr;
  }
};
const IID* const kRequestHeadersIids[] = {&IID_ICoreWebView2HttpRequestHeaders, nullptr};
const IID* const kResponseHeadersIids[] = {&IID_ICoreWebView2HttpResponseHeaders, nullptr};
const ICoreWebView2HttpRequestHeadersVtbl* request_headers_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2HttpRequestHeadersVtbl>();
    v.GetHeader = [](auto* self, LPCWSTR name, LPWSTR* out) -> HRESULT {
      const std::wstring* value = me<Headers>(self)->find(name);
      return value != nullptr ? co_string(*value, out) : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    };
    v.Contains = [](auto* self, LPCWSTR name, BOOL* out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = me<Headers>(self)->find(name) != nullptr;
      return S_OK;
    };
    v.SetHeader = [](auto* self, LPCWSTR name, LPCWSTR value) -> HRESULT {
      me<Headers>(self)->list.emplace_back(name, value);
      return S_OK;
    };
    v.RemoveHeader = [](auto* self, LPCWSTR name) -> HRESULT {
      auto& list = me<Headers>(self)->list;
      // Drops each entry with that name in any letter case, and answers S_OK even when there was
      // none.
      std::erase_if(list, [name](auto& h) { return _wcsicmp(h.first.c_str(), name) == 0; });
      return S_OK;
    };
    return v;
  }();
  return &v;
}
const ICoreWebView2HttpResponseHeadersVtbl* response_headers_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2HttpResponseHeadersVtbl>();
    v.AppendHeader = [](auto* self, LPCWSTR name, LPCWSTR value) -> HRESULT {
      me<Headers>(self)->list.emplace_back(name, value);
      return S_OK;
    };
    v.Contains = [](auto* self, LPCWSTR name, BOOL* out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = me<Headers>(self)->find(name) != nullptr;
      return S_OK;
    };
    v.GetHeader = [](auto* self, LPCWSTR name, LPWSTR* out) -> HRESULT {
      const std::wstring* value = me<Headers>(self)->find(name);
      return value != nullptr ? co_string(*value, out) : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    };
    return v;
  }();
  return &v;
}

// "Name: value" lines as CreateWebResourceResponse takes them.
std::vector<std::pair<std::wstring, std::wstring>> parse_headers(std::wstring_view text) {
  // Splits at CR LF and then at the first colon. For example, "A: 1\r\nB: x:y" gives ("A", "1")
  // and ("B", "x:y").
  std::vector<std::pair<std::wstring, std::wstring>> out;
  while (!text.empty()) {
    const size_t end = text.find(L"\r\n");
    const std::wstring_view line = text.substr(0, end);
    // The last line may have no CR LF after it. Adding 2 to npos would wrap round, so that case
    // ends the text explicitly.
    text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 2);
    const size_t colon = line.find(L':');
    // Skips text without a colon, including the empty line between two line breaks.
    if (colon == std::wstring_view::npos) continue;
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
    out.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
  }
  return out;
}

struct Request : Object {
  std::wstring uri, method = L"GET";
  // Owned, and set by new_request. get_Headers takes a reference without testing for null, so a
  // Request has to have its headers before a handler sees it.
  Headers* headers = nullptr;
  ~Request() { release(headers); }
};
const IID* const kRequestIids[] = {&IID_ICoreWebView2WebResourceRequest, nullptr};
const ICoreWebView2WebResourceRequestVtbl* request_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2WebResourceRequestVtbl>();
    v.get_Uri = [](auto* self, LPWSTR* out) { return co_string(me<Request>(self)->uri, out); };
    v.put_Uri = [](auto* self, LPCWSTR uri) -> HRESULT {
      me<Request>(self)->uri = uri != nullptr ? uri : L"";
      return S_OK;
    };
    v.get_Method = [](auto* self, LPWSTR* out) {
      return co_string(me<Request>(self)->method, out);
    };
    v.get_Content = [](auto*, IStream** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;  // GET requests carry no body
      return S_OK;
    };
    v.get_Headers = [](auto* self, ICoreWebView2HttpRequestHeaders** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      Headers* h = me<Request>(self)->headers;
      add_ref(h);
      *out = as<ICoreWebView2HttpRequestHeaders>(h);
      return S_OK;
    };
    return v;
  }();
  return &v;
}
// Returns a request whose single reference belongs to the caller. It is a GET that carries one
// header, Accept.
Request* new_request(std::wstring uri) {
  auto* r = make<Request>(request_vtbl(), "WebResourceRequest", kRequestIids);
  r->uri = std::move(uri);
  r->headers = make<Headers>(request_headers_vtbl(), "HttpRequestHeaders", kRequestHeadersIids);
  r->headers->list = {{L"Accept", L"*/*"}};
  return r;
}

struct Response : Object {
  // Null means a response without a body, which the log reports as has_body false.
  IStream* content = nullptr;
  int status = 200;
  std::wstring reason;
  Headers* headers = nullptr;
  ~Response() {
    if (content != nullptr) IStream_Release(content);
    release(headers);
  }
};
const IID* const kResponseIids[] = {&IID_ICoreWebView2WebResourceResponse, nullptr};
const ICoreWebView2WebResourceResponseVtbl* response_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2WebResourceResponseVtbl>();
    v.get_Content = [](auto* self, IStream** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = me<Response>(self)->content;
      if (*out != nullptr) IStream_AddRef(*out);
      return S_OK;
    };
    v.put_Content = [](auto* self, IStream* content) -> HRESULT {
      auto* r = me<Response>(self);
      // The new stream is referenced before the old one is released, so putting back the stream
      // already held does not free it in between.
      if (content != nullptr) IStream_AddRef(content);
      if (r->content != nullptr) IStream_Release(r->content);
      r->content = content;
      return S_OK;
    };
    v.get_Headers = [](auto* self, ICoreWebView2HttpResponseHeaders** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      Headers* h = me<Response>(self)->headers;
      add_ref(h);
      *out = as<ICoreWebView2HttpResponseHeaders>(h);
      return S_OK;
    };
    v.get_StatusCode = [](auto* self, int* out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = me<Response>(self)->status;
      return S_OK;
    };
    v.put_StatusCode = [](auto* self, int status) -> HRESULT {
      me<Response>(self)->status = status;
      return S_OK;
    };
    v.get_ReasonPhrase = [](auto* self, LPWSTR* out) {
      return co_string(me<Response>(self)->reason, out);
    };
    v.put_ReasonPhrase = [](auto* self, LPCWSTR reason) -> HRESULT {
      me<Response>(self)->reason = reason != nullptr ? reason : L"";
      return S_OK;
    };
    return v;
  }();
  return &v;
}

// The whole body the browser would read from the response's stream.
std::string read_stream(IStream* stream) {
  // Reads from wherever the stream stands, so a caller that wants the whole body rewinds it first.
  // A null stream gives an empty body.
  std::string out;
  if (stream == nullptr) return out;
  char buf[16384];
  for (;;) {
    ULONG n = 0;
    const HRESULT hr = IStream_Read(stream, buf, sizeof buf, &n);
    // Appended before the result is judged, because the last read can deliver bytes and report the
    // end at once.
    out.append(buf, n);
    // Streams show their end in different ways: some return S_FALSE for a short read, others S_OK
    // with no bytes. Stopping on both, and on errors, keeps the loop finite.
    if (FAILED(hr) || hr == S_FALSE || n == 0) break;
  }
  return out;
}

// Describes the frame that asked for a new window. The defaults suit the main frame, and the
// new-window command overwrites them for an iframe.
struct FrameInfo : Object {
  std::wstring name, source;
  UINT32 id = 0;
  COREWEBVIEW2_FRAME_KIND frame_kind = COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
};
// The object uses the method table of the newest interface listed here. When a newer one is added,
// the table type and this list have to change together.
const IID* const kFrameInfoIids[] = {&IID_ICoreWebView2FrameInfo, &IID_ICoreWebView2FrameInfo2,
                                     nullptr};
const ICoreWebView2FrameInfo2Vtbl* frame_info_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2FrameInfo2Vtbl>();
    v.get_Name = [](auto* self, LPWSTR* out) { return co_string(me<FrameInfo>(self)->name, out); };
    v.get_Source = [](auto* self, LPWSTR* out) {
      return co_string(me<FrameInfo>(self)->source, out);
    };
    v.get_ParentFrameInfo = [](auto*, ICoreWebView2FrameInfo** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      return S_OK;
    };
    v.get_FrameId = [](auto* self, UINT32* out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = me<FrameInfo>(self)->id;
      return S_OK;
    };
    v.get_FrameKind = [](auto* self, COREWEBVIEW2_FRAME_KIND* out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = me<FrameInfo>(self)->frame_kind;
      return S_OK;
    };
    return v;
  }();
  return &v;
}

// The common body of simple getters. T is deduced from both arguments, so a caller whose value has
// another type than the out parameter, such as a bool for a BOOL, has to name T.
template <class T>
HRESULT put_out(T value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Event arguments.

struct ResourceArgs : Object, Deferrable {
  Request* request = nullptr;
  // Null until a handler puts a response, and null again if it puts null. The report then logs a
  // null status.
  Response* response = nullptr;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  bool foreign_response = false;  // a response object this runtime did not make
  ~ResourceArgs() {
    release(request);
    release(response);
  }
};
const IID* const kResourceArgsIids[] = {&IID_ICoreWebView2WebResourceRequestedEventArgs,
                                        &IID_ICoreWebView2WebResourceRequestedEventArgs2, nullptr};
const ICoreWebView2WebResourceRequestedEventArgs2Vtbl* resource_args_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2WebResourceRequestedEventArgs2Vtbl>();
    v.get_Request = [](auto* self, ICoreWebView2WebResourceRequest** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      Request* r = me<ResourceArgs>(self)->request;
      add_ref(r);
      *out = as<ICoreWebView2WebResourceRequest>(r);
      return S_OK;
    };
    v.get_Response = [](auto* self, ICoreWebView2WebResourceResponse** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      Response* r = me<ResourceArgs>(self)->response;
      if (r != nullptr) add_ref(r);
      *out = as<ICoreWebView2WebResourceResponse>(r);
      return S_OK;
    };
    v.put_Response = [](auto* self, ICoreWebView2WebResourceResponse* response) -> HRESULT {
      auto* a = me<ResourceArgs>(self);
      // Reading vtbl works for foreign objects too, since a COM object starts with its method
      // table pointer. The address of the table tells whether the response came from
      // CreateWebResourceResponse here.
      Object* r = reinterpret_cast<Object*>(response);
      if (r != nullptr && r->vtbl != response_vtbl()) {
        // Remembered for the report, so the mistake shows in the log even if the shell ignores the
        // error returned.
        a->foreign_response = true;
        return E_INVALIDARG;
      }
      // References the new response before it releases the old one, so setting the same response
      // twice is harmless. Null clears it.
      if (r != nullptr) add_ref(r);
      release(a->response);
      a->response = static_cast<Response*>(r);
      return S_OK;
    };
    v.GetDeferral = [](auto* self, ICoreWebView2Deferral** out) {
      return me<ResourceArgs>(self)->defer(out);
    };
    v.get_ResourceContext = [](auto* self, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
      return put_out(me<ResourceArgs>(self)->context, out);
    };
    v.get_RequestedSourceKind = [](auto*, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) {
      return put_out(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, out);
    };
    return v;
  }();
  return &v;
}

// One message from the page. The JSON form is filled for each message, while text has meaning only
// when is_string is set.
struct MessageArgs : Object {
  std::wstring source, json;
  bool is_string = false;
  std::wstring text;
};
const IID* const kMessageArgsIids[] = {&IID_ICoreWebView2WebMessageReceivedEventArgs,
                                       &IID_ICoreWebView2WebMessageReceivedEventArgs2, nullptr};
const ICoreWebView2WebMessageReceivedEventArgs2Vtbl* message_args_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2WebMessageReceivedEventArgs2Vtbl>();
    v.get_Source = [](auto* self, LPWSTR* out) {
      return co_string(me<MessageArgs>(self)->source, out);
    };
    v.get_WebMessageAsJson = [](auto* self, LPWSTR* out) {
      return co_string(me<MessageArgs>(self)->json, out);
    };
    v.TryGetWebMessageAsString = [](auto* self, LPWSTR* out) -> HRESULT {
      auto* a = me<MessageArgs>(self);
      if (out == nullptr) return E_POINTER;
      if (!a->is_string) {
        *out = nullptr;
        return E_INVALIDARG;  // as the runtime answers for a message that is not a string
      }
      return co_string(a->text, out);
    };
    return v;
  }();
  return &v;
}

// Serves top-level and iframe navigations alike. The headers have to be set before the event is
// raised, since get_RequestHeaders does not expect null.
struct NavigationArgs : Object {
  std::wstring uri, ancestors;
  // cancel is written by the handlers and read by the code that raised the event once they have
  // returned.
  BOOL user_initiated = FALSE, cancel = FALSE;
  UINT64 id = 0;
  COREWEBVIEW2_NAVIGATION_KIND navigation_kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  Headers* headers = nullptr;
  ~NavigationArgs() { release(headers); }
};
const IID* const kNavigationArgsIids[] = {&IID_ICoreWebView2NavigationStartingEventArgs,
                                          &IID_ICoreWebView2NavigationStartingEventArgs2,
                                          &IID_ICoreWebView2NavigationStartingEventArgs3, nullptr};
const ICoreWebView2NavigationStartingEventArgs3Vtbl* navigation_args_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2NavigationStartingEventArgs3Vtbl>();
    v.get_Uri = [](auto* self, LPWSTR* out) {
      return co_string(me<NavigationArgs>(self)->uri, out);
    };
    v.get_IsUserInitiated = [](auto* self, BOOL* out) {
      return put_out(me<NavigationArgs>(self)->user_initiated, out);
    };
    v.get_IsRedirected = [](auto*, BOOL* out) { return put_out<BOOL>(FALSE, out); };
    v.get_RequestHeaders = [](auto* self, ICoreWebView2HttpRequestHeaders** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      Headers* h = me<NavigationArgs>(self)->headers;
      add_ref(h);
      *out = as<ICoreWebView2HttpRequestHeaders>(h);
      return S_OK;
    };
    v.get_Cancel = [](auto* self, BOOL* out) {
      return put_out(me<NavigationArgs>(self)->cancel, out);
    };
    v.put_Cancel = [](auto* self, BOOL cancel) -> HRESULT {
      me<NavigationArgs>(self)->cancel = cancel;
      return S_OK;
    };
    v.get_NavigationId = [](auto* self, UINT64* out) {
      return put_out(me<NavigationArgs>(self)->id, out);
    };
    v.get_AdditionalAllowedFrameAncestors = [](auto* self, LPWSTR* out) {
      return co_string(me<NavigationArgs>(self)->ancestors, out);
    };
    v.put_AdditionalAllowedFrameAncestors = [](auto* self, LPCWSTR value) -> HRESULT {
      me<NavigationArgs>(self)->ancestors = value != nullptr ? value : L"";
      return S_OK;
    };
    v.get_NavigationKind = [](auto* self, COREWEBVIEW2_NAVIGATION_KIND* out) {
      return put_out(me<NavigationArgs>(self)->navigation_kind, out);
    };
    return v;
  }();
  return &v;
}

// If handled is still FALSE and no new_window was put by the time of the report, the log says that
// the browser would open a window of its own.
struct NewWindowArgs : Object, Deferrable {
  std::wstring uri, name;
  BOOL handled = FALSE, user_initiated = TRUE;
  ICoreWebView2* new_window = nullptr;
  FrameInfo* frame = nullptr;
  ~NewWindowArgs() {
    if (new_window != nullptr) new_window->lpVtbl->Release(new_window);
    release(frame);
  }
};
const IID* const kNewWindowArgsIids[] = {&IID_ICoreWebView2NewWindowRequestedEventArgs,
                                         &IID_ICoreWebView2NewWindowRequestedEventArgs2,
                                         &IID_ICoreWebView2NewWindowRequestedEventArgs3, nullptr};
const ICoreWebView2NewWindowRequestedEventArgs3Vtbl* new_window_args_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2NewWindowRequestedEventArgs3Vtbl>();
    v.get_Uri = [](auto* self, LPWSTR* out) {
      return co_string(me<NewWindowArgs>(self)->uri, out);
    };
    v.put_NewWindow = [](auto* self, ICoreWebView2* view) -> HRESULT {
      auto* a = me<NewWindowArgs>(self);
      // Referenced before the earlier view is released, so putting the same view again does not
      // drop its last reference.
      if (view != nullptr) view->lpVtbl->AddRef(view);
      if (a->new_window != nullptr) a->new_window->lpVtbl->Release(a->new_window);
      a->new_window = view;
      return S_OK;
    };
    v.get_NewWindow = [](auto* self, ICoreWebView2** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = me<NewWindowArgs>(self)->new_window;
      if (*out != nullptr) (*out)->lpVtbl->AddRef(*out);
      return S_OK;
    };
    v.put_Handled = [](auto* self, BOOL handled) -> HRESULT {
      me<NewWindowArgs>(self)->handled = handled;
      return S_OK;
    };
    v.get_Handled = [](auto* self, BOOL* out) {
      return put_out(me<NewWindowArgs>(self)->handled, out);
    };
    v.get_IsUserInitiated = [](auto* self, BOOL* out) {
      return put_out(me<NewWindowArgs>(self)->user_initiated, out);
    };
    v.GetDeferral = [](auto* self, ICoreWebView2Deferral** out) {
      return me<NewWindowArgs>(self)->defer(out);
    };
    v.get_Name = [](auto* self, LPWSTR* out) {
      return co_string(me<NewWindowArgs>(self)->name, out);
    };
    v.get_OriginalSourceFrameInfo = [](auto* self, ICoreWebView2FrameInfo** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      FrameInfo* f = me<NewWindowArgs>(self)->frame;
      add_ref(f);
      *out = as<ICoreWebView2FrameInfo>(f);
      return S_OK;
    };
    return v;
  }();
  return &v;
}

// The answer starts as "default" and "save in profile". The log therefore shows those values when
// no handler decides.
struct PermissionArgs : Object, Deferrable {
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND permission = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL handled = FALSE, saves = TRUE;
};
const IID* const kPermissionArgsIids[] = {&IID_ICoreWebView2PermissionRequestedEventArgs,
                                          &IID_ICoreWebView2PermissionRequestedEventArgs2,
                                          &IID_ICoreWebView2PermissionRequestedEventArgs3, nullptr};
const ICoreWebView2PermissionRequestedEventArgs3Vtbl* permission_args_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2PermissionRequestedEventArgs3Vtbl>();
    v.get_Uri = [](auto* self, LPWSTR* out) {
      return co_string(me<PermissionArgs>(self)->uri, out);
    };
    v.get_PermissionKind = [](auto* self, COREWEBVIEW2_PERMISSION_KIND* out) {
      return put_out(me<PermissionArgs>(self)->permission, out);
    };
    v.get_IsUserInitiated = [](auto*, BOOL* out) { return put_out<BOOL>(TRUE, out); };
    v.get_State = [](auto* self, COREWEBVIEW2_PERMISSION_STATE* out) {
      return put_out(me<PermissionArgs>(self)->state, out);
    };
    v.put_State = [](auto* self, COREWEBVIEW2_PERMISSION_STATE state) -> HRESULT {
      me<PermissionArgs>(self)->state = state;
      return S_OK;
    };
    v.GetDeferral = [](auto* self, ICoreWebView2Deferral** out) {
      return me<PermissionArgs>(self)->defer(out);
    };
    v.get_Handled = [](auto* self, BOOL* out) {
      return put_out(me<PermissionArgs>(self)->handled, out);
    };
    v.put_Handled = [](auto* self, BOOL value) -> HRESULT {
      me<PermissionArgs>(self)->handled = value;
      return S_OK;
    };
    v.get_SavesInProfile = [](auto* self, BOOL* out) {
      return put_out(me<PermissionArgs>(self)->saves, out);
    };
    v.put_SavesInProfile = [](auto* self, BOOL value) -> HRESULT {
      me<PermissionArgs>(self)->saves = value;
      return S_OK;
    };
    return v;
  }();
  return &v;
}

struct FailureArgs : Object {
  COREWEBVIEW2_PROCESS_FAILED_KIND failure = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
};
const IID* const kFailureArgsIids[] = {&IID_ICoreWebView2ProcessFailedEventArgs,
                                       &IID_ICoreWebView2ProcessFailedEventArgs2,
                                       &IID_ICoreWebView2ProcessFailedEventArgs3, nullptr};
const ICoreWebView2ProcessFailedEventArgs3Vtbl* failure_args_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2ProcessFailedEventArgs3Vtbl>();
    v.get_ProcessFailedKind = [](auto* self, COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
      return put_out(me<FailureArgs>(self)->failure, out);
    };
    v.get_Reason = [](auto* self, COREWEBVIEW2_PROCESS_FAILED_REASON* out) {
      return put_out(me<FailureArgs>(self)->reason, out);
    };
    v.get_ExitCode = [](auto*, int* out) {
      return put_out(-1073741819, out);
    };  // an access violation
    v.get_ProcessDescription = [](auto*, LPWSTR* out) { return co_string(L"", out); };
    v.get_FailureSourceModulePath = [](auto*, LPWSTR* out) { return co_string(L"", out); };
    return v;
  }();
  return &v;
}

struct ExitedArgs : Object {
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND exit = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
};
const IID* const kExitedArgsIids[] = {&IID_ICoreWebView2BrowserProcessExitedEventArgs, nullptr};
const ICoreWebView2BrowserProcessExitedEventArgsVtbl* exited_args_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2BrowserProcessExitedEventArgsVtbl>();
    v.get_BrowserProcessExitKind = [](auto* self, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* out) {
      return put_out(me<ExitedArgs>(self)->exit, out);
    };
    // The same made-up id that the web view gives in get_BrowserProcessId, so the two agree.
    v.get_BrowserProcessId = [](auto*, UINT32* out) { return put_out<UINT32>(4242, out); };
    return v;
  }();
  return &v;
}

// ---------------------------------------------------------------------------------------------
// Settings, environment, controller, web view.

struct Settings : Object {
  // Holds the settings that were written. One that is missing here still has its initial value.
  std::map<std::string, BOOL> flags;
  std::wstring user_agent =
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
      L"(KHTML, like Gecko) Chrome/128.0.0.0 Safari/537.36 Edg/128.0.0.0";
  // The initial value is not stored, so each caller passes it. The message command reads
  // IsWebMessageEnabled with TRUE, and that has to stay in step with the table below.
  BOOL get(const char* name, BOOL initial) const {
    auto it = flags.find(name);
    return it == flags.end() ? initial : it->second;
  }
};
const IID* const kSettingsIids[] = {&IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2,
                                    &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                                    &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                                    &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8,
                                    &IID_ICoreWebView2Settings9, nullptr};

// Makes the getter and the setter of one switch. Writing it also logs the name and value, which
// lets a test see what the shell turned off.
#define BOOL_SETTING(v, Name, initial)                                \
  (v).get_##Name = [](auto* self, BOOL* out) -> HRESULT {             \
    return put_out(me<Settings>(self)->get(#Name, initial), out);     \
  };                                                                  \
  (v).put_##Name = [](auto* self, BOOL value) -> HRESULT {            \
    me<Settings>(self)->flags[#Name] = value;                         \
    Line("setting").str("name", #Name).flag("value", value != FALSE); \
    return S_OK;                                                      \
  }

const ICoreWebView2Settings9Vtbl* settings_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2Settings9Vtbl>();
    BOOL_SETTING(v, IsScriptEnabled, TRUE);
    BOOL_SETTING(v, IsWebMessageEnabled, TRUE);
    BOOL_SETTING(v, AreDefaultScriptDialogsEnabled, TRUE);
    BOOL_SETTING(v, IsStatusBarEnabled, TRUE);
    BOOL_SETTING(v, AreDevToolsEnabled, TRUE);
    BOOL_SETTING(v, AreDefaultContextMenusEnabled, TRUE);
    BOOL_SETTING(v, AreHostObjectsAllowed, TRUE);
    BOOL_SETTING(v, IsZoomControlEnabled, TRUE);
    BOOL_SETTING(v, IsBuiltInErrorPageEnabled, TRUE);
    BOOL_SETTING(v, AreBrowserAcceleratorKeysEnabled, TRUE);
    BOOL_SETTING(v, IsPasswordAutosaveEnabled, FALSE);
    BOOL_SETTING(v, IsGeneralAutofillEnabled, TRUE);
    BOOL_SETTING(v, IsPinchZoomEnabled, TRUE);
    BOOL_SETTING(v, IsSwipeNavigationEnabled, TRUE);
    BOOL_SETTING(v, IsReputationCheckingRequired, TRUE);
    BOOL_SETTING(v, IsNonClientRegionSupportEnabled, FALSE);
    v.get_UserAgent = [](auto* self, LPWSTR* out) {
      return co_string(me<Settings>(self)->user_agent, out);
    };
    v.put_UserAgent = [](auto* self, LPCWSTR value) -> HRESULT {
      me<Settings>(self)->user_agent = value != nullptr ? value : L"";
      Line("setting").str("name", "UserAgent").str("value", me<Settings>(self)->user_agent);
      return S_OK;
    };
    return v;
  }();
  return &v;
}

struct Environment : EventSource {
  std::wstring user_data;
  // Turns false when a browser failure is played and does not come back. The views of this
  // environment are then unusable, and the shell has to create a new environment.
  bool browser_alive = true;
};

struct WebView : EventSource {
  Environment* environment = nullptr;  // referenced
  Settings* settings = nullptr;
  std::wstring source;
  int document = 0;             // the page generation: 1 for the first document, one more per load
  bool document_alive = false;  // false once its renderer ended, until the next load
  // Set by the controller's Close and not cleared afterwards.
  bool closed = false;
  bool suspended = false;
  // Matched against each request in request(). Without a matching filter the shell is not asked.
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
  // Script text by the id given to the shell. The scripts are not run: a load logs how many there
  // are.
  std::map<std::wstring, std::wstring> scripts;
  UINT64 next_navigation = 1;
  // Ids for iframes begin at 2 because the main frame uses 1.
  UINT32 next_frame = 2;
  // Checked by calls that need a live page. Either the closing of this view or the end of the
  // shared browser process makes it false.
  bool usable() const { return !closed && environment->browser_alive; }
  ~WebView() {
    release(settings);
    release(environment);
  }
};

// Suspends the test holds on their way (hold-suspends), to land after what it does meanwhile.
struct {
  bool hold = false;
  // Each entry holds a reference to the view and, unless it is null, one to the handler.
  // release-suspends gives both back.
  std::vector<std::pair<WebView*, ICoreWebView2TrySuspendCompletedHandler*>> list;
} held_suspends;

// Close marks the view as closed but frees nothing: both objects live until their references are
// gone.
struct Controller : EventSource {
  WebView* webview = nullptr;  // referenced
  HWND parent = nullptr;
  BOOL visible = TRUE;
  RECT bounds{};
  ~Controller() { release(webview); }
};

// A '*' in a filter stands for any run of characters, as the runtime's filters have it.
bool wildcard(std::wstring_view pattern, std::wstring_view text) {
  // Compares without regard to case and has to cover the whole text. For example, "a*c" against
  // "abbc" matches the a, then tries "c" against "bbc", "bc" and "c", and the last one fits.
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    // Runs up to and including the length, so a '*' can also swallow the rest of the text or
    // nothing at all.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (wildcard(pattern.substr(1), text.substr(i))) return true;
    }
    return false;
  }
  return !text.empty() && towlower(pattern.front()) == towlower(text.front()) &&
         wildcard(pattern.substr(1), text.substr(1));
}

// What the browser gets for one request: the shell's response when a filter of its covers the
// request, or nothing (the browser would go to the network).
void request(WebView* w, const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  bool filtered = false;
  for (auto& [pattern, c] : w->filters) {
    if (wildcard(pattern, uri) && (c == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || c == context)) {
      filtered = true;
    }
  }
  // No event is raised here. The log line has no status, which sets it apart from a request the
  // shell was asked about and left unanswered.
  if (!filtered) {
    Line("response").str("uri", uri).flag("filtered", false);
    return;
  }
  // The reference from make belongs to report, which releases it at its end. The one added below
  // covers the raise and finish calls, so the arguments outlive this function if a handler took a
  // deferral.
  auto* args =
      make<ResourceArgs>(resource_args_vtbl(), "WebResourceRequestedEventArgs", kResourceArgsIids);
  args->request = new_request(uri);
  args->context = context;
  args->report = [args, uri] {
    Line line("response");
    line.str("uri", uri).flag("filtered", true).flag("foreign", args->foreign_response);
    if (Response* r = args->response) {
      std::string headers = "{";
      for (auto& [n, value] : r->headers->list) {
        // The text starts with the brace, so a size above 1 means a header is already there and a
        // comma is needed.
        headers += (headers.size() > 1 ? "," : "") + quote(n) + ":" + quote(value);
      }
      LARGE_INTEGER zero{};
      // The shell may hand over a stream whose position is at the end of what it wrote. Without
      // the rewind the body would read as empty.
      if (r->content != nullptr) IStream_Seek(r->content, zero, STREAM_SEEK_SET, nullptr);
      line.num("status", r->status)
          .str("reason", r->reason)
          .raw("headers", headers + "}")
          .flag("has_body", r->content != nullptr)
          .str("body_b64", base64(read_stream(r->content)));
    } else {
      line.raw("status", "null");
    }
    release(args);
  };
  add_ref(args);
  raise<ICoreWebView2WebResourceRequestedEventHandler>(
      w, "WebResourceRequested", as<ICoreWebView2>(w),
      as<ICoreWebView2WebResourceRequestedEventArgs>(args));
  // Reports at once if no handler took a deferral. The arguments may be left with just the local
  // reference after this.
  args->finish();
  release(args);
}

// Loads `uri` as the top document once NavigationStarting let it through.
void navigate(WebView* w, const std::wstring& uri, bool user_initiated,
              COREWEBVIEW2_NAVIGATION_KIND kind) {
  // Checked again although Navigate and Reload already did, because they queue this call and the
  // view may have been closed or its browser ended in between.
  if (!w->usable()) return;
  auto* args = make<NavigationArgs>(navigation_args_vtbl(), "NavigationStartingEventArgs",
                                    kNavigationArgsIids);
  args->uri = uri;
  args->user_initiated = user_initiated;
  args->navigation_kind = kind;
  args->id = w->next_navigation++;
  args->headers = make<Headers>(request_headers_vtbl(), "HttpRequestHeaders", kRequestHeadersIids);
  // The count goes into the log. With no handler registered, cancel stays FALSE and the load goes
  // ahead.
  const int handlers = raise<ICoreWebView2NavigationStartingEventHandler>(
      w, "NavigationStarting", as<ICoreWebView2>(w),
      as<ICoreWebView2NavigationStartingEventArgs>(args));
  // Read before the arguments are released, as that may free them.
  const bool cancelled = args->cancel != FALSE;
  Line("navigation")
      .str("frame", "top")
      .str("uri", uri)
      .flag("cancelled", cancelled)
      .num("handlers", handlers)
      .flag("user_initiated", user_initiated);
  release(args);
  // A cancelled navigation leaves the old page in place: the source and the document number do not
  // change.
  if (cancelled) return;
  // The new state is set before the document is requested, so a resource handler that asks for the
  // source sees the new address. A load raises NavigationStarting and, if a filter fits,
  // WebResourceRequested, but no completion events.
  w->source = uri;
  ++w->document;
  w->document_alive = true;
  Line("document")
      .num("document", w->document)
      .str("uri", uri)
      .num("scripts", static_cast<long long>(w->scripts.size()));
  request(w, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
}

const IID* const kEnvironmentIids[] = {&IID_ICoreWebView2Environment,
                                       &IID_ICoreWebView2Environment2,
                                       &IID_ICoreWebView2Environment3,
                                       &IID_ICoreWebView2Environment4,
                                       &IID_ICoreWebView2Environment5,
                                       &IID_ICoreWebView2Environment6,
                                       &IID_ICoreWebView2Environment7,
                                       &IID_ICoreWebView2Environment8,
                                       &IID_ICoreWebView2Environment9,
                                       &IID_ICoreWebView2Environment10,
                                       &IID_ICoreWebView2Environment11,
                                       &IID_ICoreWebView2Environment12,
                                       &IID_ICoreWebView2Environment13,
                                       &IID_ICoreWebView2Environment14,
                                       nullptr};
const IID* const kControllerIids[] = {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                                      &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4,
                                      nullptr};
const IID* const kWebViewIids[] = {
    &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
    &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
    &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
    &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
    &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
    &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24,
    &IID_ICoreWebView2_25, &IID_ICoreWebView2_26, &IID_ICoreWebView2_27, nullptr};

// The state a dead browser leaves every call in.
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// The methods that need a live page log the call first and only then refuse it, so a test can see
// what the shell tried on a dead or closed view.
const ICoreWebView2_27Vtbl* webview_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2_27Vtbl>();
    v.get_Settings = [](auto* self, ICoreWebView2Settings** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      Settings* s = me<WebView>(self)->settings;
      add_ref(s);
      *out = as<ICoreWebView2Settings>(s);
      return S_OK;
    };
    v.get_Source = [](auto* self, LPWSTR* out) {
      return co_string(me<WebView>(self)->source, out);
    };
    v.Navigate = [](auto* self, LPCWSTR uri) -> HRESULT {
      auto* w = me<WebView>(self);
      if (!on_ui_thread("Navigate")) return RPC_E_WRONG_THREAD;
      Line("Navigate").str("uri", uri != nullptr ? uri : L"").flag("usable", w->usable());
      if (!w->usable()) return kInvalidState;
      // The shell may let go of the view before the queued task runs, so the task owns a reference
      // until it is done.
      add_ref(w);
      // The address is copied because the caller's pointer need not outlast this call.
      later([w, target = std::wstring(uri != nullptr ? uri : L"")] {
        navigate(w, target, false, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
        release(w);
      });
      return S_OK;
    };
    v.Reload = [](auto* self) -> HRESULT {
      auto* w = me<WebView>(self);
      if (!on_ui_thread("Reload")) return RPC_E_WRONG_THREAD;
      Line("Reload").flag("usable", w->usable());
      if (!w->usable()) return kInvalidState;
      add_ref(w);
      later([w] {
        // The source is read when the task runs, so a Navigate queued before this Reload has
        // already taken effect.
        navigate(w, w->source, false, COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
        release(w);
      });
      return S_OK;
    };
    // Registering works for the events listed here, but handlers are called only for the seven
    // this file raises: NavigationStarting, FrameNavigationStarting, PermissionRequested,
    // ProcessFailed, WebMessageReceived, NewWindowRequested and WebResourceRequested.
    EVENT(v, NavigationStarting);
    EVENT(v, ContentLoading);
    EVENT(v, SourceChanged);
    EVENT(v, HistoryChanged);
    EVENT(v, NavigationCompleted);
    EVENT(v, FrameNavigationStarting);
    EVENT(v, FrameNavigationCompleted);
    EVENT(v, ScriptDialogOpening);
    EVENT(v, PermissionRequested);
    EVENT(v, ProcessFailed);
    EVENT(v, WebMessageReceived);
    EVENT(v, NewWindowRequested);
    EVENT(v, DocumentTitleChanged);
    EVENT(v, ContainsFullScreenElementChanged);
    EVENT(v, WebResourceRequested);
    EVENT(v, WindowCloseRequested);
    EVENT(v, DOMContentLoaded);
    EVENT(v, FrameCreated);
    EVENT(v, DownloadStarting);
    EVENT(v, ContextMenuRequested);
    EVENT(v, LaunchingExternalUriScheme);
    v.AddScriptToExecuteOnDocumentCreated =
        [](auto* self, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
      auto* w = me<WebView>(self);
      if (!on_ui_thread("AddScriptToExecuteOnDocumentCreated")) return RPC_E_WRONG_THREAD;
      const std::wstring id = std::to_wstring(w->scripts.size() + 1);
      w->scripts[id] = script != nullptr ? script : L"";
      // The document number tells whether the script came in time: 0 means that it was added
      // before the first page was loaded.
      Line("AddScriptToExecuteOnDocumentCreated")
          .str("id", id)
          .str("script", w->scripts[id])
          .num("document", w->document);
      // The completion is queued and carries its own copy of the id, so the text it passes stays
      // valid when the handler runs.
      if (done != nullptr) {
        done->lpVtbl->AddRef(done);
        later([done, id] {
          done->lpVtbl->Invoke(done, S_OK, id.c_str());
          done->lpVtbl->Release(done);
        });
      }
      return S_OK;
    };
    v.RemoveScriptToExecuteOnDocumentCreated = [](auto* self, LPCWSTR id) -> HRESULT {
      me<WebView>(self)->scripts.erase(id != nullptr ? id : L"");
      Line("RemoveScriptToExecuteOnDocumentCreated").str("id", id != nullptr ? id : L"");
      return S_OK;
    };
    v.ExecuteScript = [](auto* self, LPCWSTR script,
                         ICoreWebView2ExecuteScriptCompletedHandler* done) -> HRESULT {
      auto* w = me<WebView>(self);
      if (!on_ui_thread("ExecuteScript")) return RPC_E_WRONG_THREAD;
      Line("ExecuteScript")
          .str("script", script != nullptr ? script : L"")
          .num("document", w->document)
          .flag("document_alive", w->document_alive)
          .flag("usable", w->usable());
      // A refused call returns the error alone, and the completion handler is not invoked.
      if (!w->usable()) return kInvalidState;
      if (done != nullptr) {
        done->lpVtbl->AddRef(done);
        // The script is logged and not run. The result is the JSON text null, which the real
        // runtime gives for a script without a value.
        later([done] {
          done->lpVtbl->Invoke(done, S_OK, L"null");
          done->lpVtbl->Release(done);
        });
      }
      return S_OK;
    };
    v.PostWebMessageAsString = [](auto* self, LPCWSTR text) -> HRESULT {
      auto* w = me<WebView>(self);
      if (!on_ui_thread("PostWebMessageAsString")) return RPC_E_WRONG_THREAD;
      Line("PostWebMessageAsString")
          .str("text", text != nullptr ? text : L"")
          .num("document", w->document)
          .flag("document_alive", w->document_alive)
          .flag("usable", w->usable());
      // The message has no page to reach, so the log line above is its whole effect. S_OK says
      // that the view could take it, not that a document was alive.
      return w->usable() ? S_OK : kInvalidState;
    };
    v.PostWebMessageAsJson = [](auto* self, LPCWSTR json) -> HRESULT {
      auto* w = me<WebView>(self);
      if (!on_ui_thread("PostWebMessageAsJson")) return RPC_E_WRONG_THREAD;
      Line("PostWebMessageAsJson")
          .str("json", json != nullptr ? json : L"")
          .num("document", w->document)
          .flag("document_alive", w->document_alive)
          .flag("usable", w->usable());
      return w->usable() ? S_OK : kInvalidState;
    };
    v.AddWebResourceRequestedFilter = [](auto* self, LPCWSTR uri,
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
      me<WebView>(self)->filters.emplace_back(uri != nullptr ? uri : L"", context);
      Line("AddWebResourceRequestedFilter")
          .str("uri", uri != nullptr ? uri : L"")
          .num("context", context);
      return S_OK;
    };
    v.RemoveWebResourceRequestedFilter = [](auto* self, LPCWSTR uri,
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
      auto& filters = me<WebView>(self)->filters;
      std::erase_if(filters, [&](auto& f) { return f.first == uri && f.second == context; });
      Line("RemoveWebResourceRequestedFilter").str("uri", uri != nullptr ? uri : L"");
      return S_OK;
    };
    v.Stop = [](auto*) -> HRESULT {
      Line("Stop");
      return S_OK;
    };
    v.get_DocumentTitle = [](auto*, LPWSTR* out) { return co_string(L"Onvela", out); };
    v.get_BrowserProcessId = [](auto*, UINT32* out) { return put_out<UINT32>(4242, out); };
    v.get_CanGoBack = [](auto*, BOOL* out) { return put_out<BOOL>(FALSE, out); };
    v.get_CanGoForward = [](auto*, BOOL* out) { return put_out<BOOL>(FALSE, out); };
    v.get_Environment = [](auto* self, ICoreWebView2Environment** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      Environment* e = me<WebView>(self)->environment;
      add_ref(e);
      *out = as<ICoreWebView2Environment>(e);
      return S_OK;
    };
    v.TrySuspend = [](auto* self, ICoreWebView2TrySuspendCompletedHandler* done) -> HRESULT {
      auto* w = me<WebView>(self);
      // A view does not know its controller, so the newest one is asked. If that controller
      // belongs to another view, this one counts as hidden.
      const bool visible =
          pump.controller != nullptr && pump.controller->webview == w && pump.controller->visible;
      Line("TrySuspend")
          .flag("visible", visible)
          .flag("usable", w->usable())
          .flag("held", held_suspends.hold);
      if (!w->usable() || visible) return kInvalidState;  // a shown view cannot be suspended
      if (held_suspends.hold) {  // it lands when the test says: suspended only then
        // References are kept for the view and the handler because both have to last until
        // release-suspends, however late it comes.
        add_ref(w);
        if (done != nullptr) done->lpVtbl->AddRef(done);
        held_suspends.list.emplace_back(w, done);
        return S_OK;
      }
      // The view counts as suspended at once, while the handler is told later from the queue.
      w->suspended = true;
      if (done != nullptr) {
        done->lpVtbl->AddRef(done);
        later([done] {
          done->lpVtbl->Invoke(done, S_OK, TRUE);
          done->lpVtbl->Release(done);
        });
      }
      return S_OK;
    };
    v.Resume = [](auto* self) -> HRESULT {
      auto* w = me<WebView>(self);
      // Logged before the flag is cleared, so the test can tell a needed Resume from a superfluous
      // one.
      Line("Resume").flag("was_suspended", w->suspended);
      w->suspended = false;
      return w->usable() ? S_OK : kInvalidState;
    };
    v.get_IsSuspended = [](auto* self, BOOL* out) {
      return put_out<BOOL>(me<WebView>(self)->suspended, out);
    };
    v.put_IsMuted = [](auto*, BOOL muted) -> HRESULT {
      Line("put_IsMuted").flag("value", muted != FALSE);
      return S_OK;
    };
    v.put_MemoryUsageTargetLevel = [](auto*,
                                      COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) -> HRESULT {
      Line("put_MemoryUsageTargetLevel").num("value", level);
      return S_OK;
    };
    return v;
  }();
  return &v;
}

const ICoreWebView2Controller4Vtbl* controller_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2Controller4Vtbl>();
    v.get_IsVisible = [](auto* self, BOOL* out) {
      return put_out(me<Controller>(self)->visible, out);
    };
    v.put_IsVisible = [](auto* self, BOOL visible) -> HRESULT {
      auto* c = me<Controller>(self);
      Line("put_IsVisible").flag("value", visible != FALSE).flag("usable", c->webview->usable());
      if (!c->webview->usable()) return kInvalidState;
      // BOOL may hold nonzero values other than TRUE, so both sides are reduced to true or false
      // first. A repeated call with the same visibility logs no change for the page.
      if ((c->visible != FALSE) != (visible != FALSE)) {  // the page's visibilitychange
        Line("page-visibility").str("state", visible ? "visible" : "hidden");
      }
      c->visible = visible;
      if (visible) c->webview->suspended = false;  // showing a suspended view resumes it
      return S_OK;
    };
    v.get_Bounds = [](auto* self, RECT* out) { return put_out(me<Controller>(self)->bounds, out); };
    v.put_Bounds = [](auto* self, RECT bounds) -> HRESULT {
      me<Controller>(self)->bounds = bounds;
      Line("put_Bounds")
          .raw("rect", "[" + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + "," +
                           std::to_string(bounds.right) + "," + std::to_string(bounds.bottom) +
                           "]");
      return S_OK;
    };
    v.MoveFocus = [](auto*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
      Line("MoveFocus").num("reason", reason);
      return S_OK;
    };
    v.get_ParentWindow = [](auto* self, HWND* out) {
      return put_out(me<Controller>(self)->parent, out);
    };
    v.put_ParentWindow = [](auto* self, HWND parent) -> HRESULT {
      me<Controller>(self)->parent = parent;
      Line("put_ParentWindow");
      return S_OK;
    };
    v.NotifyParentWindowPositionChanged = [](auto*) -> HRESULT {
      Line("NotifyParentWindowPositionChanged");
      return S_OK;
    };
    v.Close = [](auto* self) -> HRESULT {
      auto* c = me<Controller>(self);
      // The earlier value shows the test whether the shell closed the same controller twice. After
      // this the view refuses the calls that need a live page.
      Line("Close").flag("was_closed", c->webview->closed);
      c->webview->closed = true;
      return S_OK;
    };
    v.get_CoreWebView2 = [](auto* self, ICoreWebView2** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      WebView* w = me<Controller>(self)->webview;
      add_ref(w);
      *out = as<ICoreWebView2>(w);
      return S_OK;
    };
    // Handlers for the controller's events are stored and logged, but nothing here raises these
    // events.
    EVENT(v, ZoomFactorChanged);
    EVENT(v, MoveFocusRequested);
    EVENT(v, GotFocus);
    EVENT(v, LostFocus);
    EVENT(v, AcceleratorKeyPressed);
    EVENT(v, RasterizationScaleChanged);
    v.put_DefaultBackgroundColor = [](auto*, COREWEBVIEW2_COLOR color) -> HRESULT {
      Line("put_DefaultBackgroundColor")
          .num("a", color.A)
          .num("r", color.R)
          .num("g", color.G)
          .num("b", color.B);
      return S_OK;
    };
    v.put_ShouldDetectMonitorScaleChanges = [](auto*, BOOL value) -> HRESULT {
      Line("put_ShouldDetectMonitorScaleChanges").flag("value", value != FALSE);
      return S_OK;
    };
    v.put_RasterizationScale = [](auto*, double scale) -> HRESULT {
      // Line has no field for fractions, so the scale is logged in thousandths: 1.25 becomes 1250.
      Line("put_RasterizationScale").num("permille", static_cast<long long>(scale * 1000));
      return S_OK;
    };
    return v;
  }();
  return &v;
}

std::wstring window_class(HWND hwnd) {
  // Starts empty, so a window that does not exist gives an empty class name in the log.
  wchar_t name[128] = L"";
  GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
  return name;
}

const ICoreWebView2Environment14Vtbl* environment_vtbl() {
  static const auto v = [] {
    auto v = base_vtbl<ICoreWebView2Environment14Vtbl>();
    v.CreateCoreWebView2Controller =
        [](auto* self, HWND parent,
           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
      auto* e = me<Environment>(self);
      // The class of the parent window is logged before the call is judged, so a test can check
      // which window the shell offered even when creation is refused.
      Line("CreateCoreWebView2Controller")
          .str("parent_class", window_class(parent))
          .flag("parent_is_window", IsWindow(parent) != FALSE)
          .flag("browser_alive", e->browser_alive);
      if (done == nullptr) return E_POINTER;
      if (!e->browser_alive) return kInvalidState;
      // Both references are for the queued task. The handler's is released after Invoke, and the
      // environment's passes to the new view.
      done->lpVtbl->AddRef(done);
      add_ref(e);
      later([e, parent, done] {
        auto* w = make<WebView>(webview_vtbl(), "ICoreWebView2", kWebViewIids);
        w->environment = e;  // takes the reference
        w->settings = make<Settings>(settings_vtbl(), "ICoreWebView2Settings", kSettingsIids);
        auto* c = make<Controller>(controller_vtbl(), "ICoreWebView2Controller", kControllerIids);
        c->webview = w;  // takes the reference
        c->parent = parent;
        // The pump keeps the newest pair only. Releasing the earlier ones frees them just when the
        // shell holds no references to them any more.
        if (pump.controller != nullptr) release(pump.controller);
        if (pump.webview != nullptr) release(pump.webview);
        pump.controller = c;
        // The view's first reference went to the controller above, so the pump needs one of its
        // own.
        add_ref(w);
        pump.webview = w;
        Line("controller-created");
        // The pump's fields are set before this call, so the handler can already use the view. The
        // controller is lent: a shell that keeps it has to add a reference.
        done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Controller>(c));
        done->lpVtbl->Release(done);
      });
      return S_OK;
    };
    v.CreateWebResourceResponse = [](auto*, IStream* content, int status, LPCWSTR reason,
                                     LPCWSTR headers,
                                     ICoreWebView2WebResourceResponse** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      auto* r = make<Response>(response_vtbl(), "WebResourceResponse", kResponseIids);
      // The response shares the stream with the shell and does not copy it. The bytes are read
      // when the request is reported.
      if (content != nullptr) IStream_AddRef(content);
      r->content = content;
      r->status = status;
      r->reason = reason != nullptr ? reason : L"";
      r->headers =
          make<Headers>(response_headers_vtbl(), "HttpResponseHeaders", kResponseHeadersIids);
      r->headers->list = parse_headers(headers != nullptr ? headers : L"");
      *out = as<ICoreWebView2WebResourceResponse>(r);
      return S_OK;
    };
    v.get_BrowserVersionString = [](auto*, LPWSTR* out) {
      // The same text as GetAvailableCoreWebView2BrowserVersionString answers, so the two places
      // have to be changed together.
      return co_string(L"128.0.2739.42", out);
    };
    v.get_UserDataFolder = [](auto* self, LPWSTR* out) {
      return co_string(me<Environment>(self)->user_data, out);
    };
    EVENT(v, NewBrowserVersionAvailable);
    EVENT(v, BrowserProcessExited);
    EVENT(v, ProcessInfosChanged);
    return v;
  }();
  return &v;
}

// ---------------------------------------------------------------------------------------------
// The test's commands.

const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND>& permission_kinds() {
  // The names a test may use in the permission command. The matched name is also what the log
  // shows as kind.
  static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
      {"unknown", COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION},
      {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
      {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
      {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
      {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
      {"other-sensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS},
      {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
      {"multiple-automatic-downloads", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS},
      {"file-read-write", COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE},
      {"autoplay", COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY},
      {"local-fonts", COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS},
      {"midi-system-exclusive-messages",
       COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES},
      {"window-management", COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT}};
  return kinds;
}

std::string state_name(COREWEBVIEW2_PERMISSION_STATE state) {
  switch (state) {
    case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
      return "allow";
    case COREWEBVIEW2_PERMISSION_STATE_DENY:
      return "deny";
    // Covers the state in which no handler decided, and values outside the known ones.
    default:
      return "default";
  }
}

const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND>& failure_kinds() {
  // The names a test may use in the process-failed command. A name that is not here makes the
  // command fail before an event is raised.
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds = {
      {"browser-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"render-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"render-process-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"frame-render-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"utility-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"sandbox-helper-process-exited",
       COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"gpu-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"ppapi-plugin-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED},
      {"ppapi-broker-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED},
      {"unknown-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED}};
  return kinds;
}

// Keeps empty fields, so arguments hold their places: "7<tab>request<tab><tab>script" with real
// tabs gives "7", "request", "" and "script". There is at least one field, which lets run_commands
// use the first one as the id.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    // Without a further tab, tab is npos and the count is larger than what is left, so substr
    // takes the rest of the line.
    out.push_back(line.substr(at, tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

// Runs one command; false when it is not understood.
bool run_command(const std::vector<std::string>& cmd) {
  // A line with just an id has an empty verb, which matches nothing and is reported as not
  // understood.
  const std::string& verb = cmd.size() > 1 ? cmd[1] : std::string();
  // Counts from the first field after the verb, so arg(0) is the third field of the line. A
  // missing argument reads as empty text.
  auto arg = [&](size_t i) { return i + 2 < cmd.size() ? cmd[i + 2] : std::string(); };
  WebView* w = pump.webview;
  // Stands before the test for a web view because a test may ask for the state while there is none
  // yet.
  if (verb == "state") {
    Line line("state");
    line.flag("has_webview", w != nullptr);
    if (w != nullptr) {
      line.num("document", w->document)
          .flag("document_alive", w->document_alive)
          .str("source", w->source)
          .flag("suspended", w->suspended)
          .flag("usable", w->usable());
    }
    if (Controller* c = pump.controller) {
      // What document.visibilityState says in the page: the controller's visibility.
      line.str("page_visibility", c->visible ? "visible" : "hidden")
          .flag("controller_visible", c->visible != FALSE)
          .flag("parent_visible", IsWindowVisible(c->parent) != FALSE);
    }
    return true;
  }
  if (verb == "end-session") {  // as Windows ends the user's session
    if (pump.controller == nullptr) return false;
    // Posted, so the command is reported as done before the window handles the message.
    // end-session-read sends instead and waits.
    PostMessageW(pump.controller->parent, WM_ENDSESSION, TRUE, 0);
    return true;
  }
  if (verb == "end-session-read") {
    // end-session-read FILE: asks, then ends the session as Windows does, and logs what FILE
    // (environment variables expanded) holds when WM_ENDSESSION returns, the moment Windows may
    // end the process.
    if (pump.controller == nullptr) return false;
    const HWND window = pump.controller->parent;
    const LRESULT may_end = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP);
    // The answer is logged, and the session ends whatever it was.
    Line("query-end-session").flag("may_end", may_end != FALSE);
    // Returns when the window procedure has finished, so what the shell saves during this message
    // is already in the file that is read next.
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
    wchar_t path[MAX_PATH * 2];
    const DWORD n = ExpandEnvironmentStringsW(widen(arg(0)).c_str(), path, MAX_PATH * 2);
    std::string text;
    bool found = false;
    // The count includes the terminator, so a value equal to the buffer size still fits. A larger
    // one means that the path was cut, and the file is then reported as not found.
    if (n > 0 && n <= MAX_PATH * 2) {
      HANDLE f =
          CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        found = true;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
        CloseHandle(f);
      }
    }
    Line("session-ended")
        .str("path", std::wstring_view(path))
        .flag("found", found)
        .str("text", text);
    return true;
  }
  if (verb == "post-window") {
    // post-window CLASS MESSAGE WPARAM LPARAM: posts to this process's window of that class,
    // message-only or top-level, as the system would post to it.
    const std::wstring cls = widen(arg(0));
    // Message-only windows are not among those FindWindow searches, so they are looked up under
    // HWND_MESSAGE first and the top-level ones after that.
    HWND target = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), nullptr);
    if (target == nullptr) target = FindWindowW(cls.c_str(), nullptr);
    DWORD pid = 0;
    if (target != nullptr) GetWindowThreadProcessId(target, &pid);
    // Another program may have a window of the same class. The process id keeps the message from
    // going there.
    if (target == nullptr || pid != GetCurrentProcessId()) return false;
    // Base 0 accepts decimal and 0x notation: both 274 and 0x112 give the same message. Text that
    // is not a number gives 0.
    const auto number = [](const std::string& t) { return std::strtoull(t.c_str(), nullptr, 0); };
    PostMessageW(target, static_cast<UINT>(number(arg(1))), static_cast<WPARAM>(number(arg(2))),
                 static_cast<LPARAM>(number(arg(3))));
    Line("posted").str("class", cls).str("message", arg(1));
    return true;
  }
  if (verb == "hold-suspends") {  // TrySuspend answers only at release-suspends
    held_suspends.hold = true;
    return true;
  }
  if (verb == "release-suspends") {
    // Cleared before the handlers run, so a TrySuspend that one of them makes is answered in the
    // usual way.
    held_suspends.hold = false;
    // The list is emptied first and the loop runs over the taken copy, which stays intact whatever
    // the handlers do.
    for (auto [held, done] : std::exchange(held_suspends.list, {})) {
      // The view may have been closed or lost its browser while the answer was held. The handler
      // then gets S_OK with FALSE.
      held->suspended = held->usable();
      Line("suspend-completed").flag("suspended", held->suspended);
      if (done != nullptr) {
        done->lpVtbl->Invoke(done, S_OK, held->suspended);
        done->lpVtbl->Release(done);
      }
      release(held);
    }
    return true;
  }
  // The commands below act on a page and fail without one.
  if (w == nullptr) return false;
  if (verb == "request") {
    // Text that is not one of the four names, a missing argument included, counts as a document
    // request.
    const std::string context = arg(1);
    request(w, widen(arg(0)),
            context == "script"  ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT
            : context == "image" ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE
            : context == "font"  ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT
            : context == "fetch" ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH
                                 : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    return true;
  }
  if (verb == "message" || verb == "message-json") {
    // message SOURCE TEXT posts a string; message-json SOURCE JSON posts any other value.
    auto* args =
        make<MessageArgs>(message_args_vtbl(), "WebMessageReceivedEventArgs", kMessageArgsIids);
    args->source = widen(arg(0));
    args->is_string = verb == "message";
    if (args->is_string) {
      args->text = widen(arg(1));
      // A string message also has a JSON form, which is the same text in quotes with its special
      // characters escaped.
      args->json = widen(quote(arg(1)));
    } else {
      args->json = widen(arg(1));
    }
    // With messages switched off, or with a dead view, no handler is called, but the line below
    // still appears with delivered false.
    const bool enabled = w->settings->get("IsWebMessageEnabled", TRUE) != FALSE;
    int handlers = 0;
    if (enabled && w->usable()) {
      handlers = raise<ICoreWebView2WebMessageReceivedEventHandler>(
          w, "WebMessageReceived", as<ICoreWebView2>(w),
          as<ICoreWebView2WebMessageReceivedEventArgs>(args));
    }
    Line("message")
        .str("source", args->source)
        .flag("delivered", enabled && w->usable())
        .num("handlers", handlers);
    release(args);
    return true;
  }
  if (verb == "navigate") {  // the page's own top-level navigation, e.g. a followed link
    // Runs directly and not through the queue, so the navigation is in the log before the
    // command's done line.
    navigate(w, widen(arg(0)), true, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    return true;
  }
  if (verb == "frame-navigate") {  // an iframe of the page navigating
    auto* args = make<NavigationArgs>(navigation_args_vtbl(), "NavigationStartingEventArgs",
                                      kNavigationArgsIids);
    args->uri = widen(arg(0));
    args->user_initiated = TRUE;
    args->id = w->next_navigation++;
    args->headers =
        make<Headers>(request_headers_vtbl(), "HttpRequestHeaders", kRequestHeadersIids);
    // The SDK uses the same handler and argument types for frames as for the top document. A
    // frame's navigation changes neither the source nor the document number, and it requests
    // nothing.
    const int handlers = raise<ICoreWebView2NavigationStartingEventHandler>(
        w, "FrameNavigationStarting", as<ICoreWebView2>(w),
        as<ICoreWebView2NavigationStartingEventArgs>(args));
    Line("navigation")
        .str("frame", "sub")
        .str("uri", args->uri)
        .flag("cancelled", args->cancel != FALSE)
        .num("handlers", handlers);
    release(args);
    return true;
  }
  if (verb == "new-window") {  // new-window URI top|sub
    auto* args = make<NewWindowArgs>(new_window_args_vtbl(), "NewWindowRequestedEventArgs",
                                     kNewWindowArgsIids);
    args->uri = widen(arg(0));
    const bool sub = arg(1) == "sub";
    args->frame = make<FrameInfo>(frame_info_vtbl(), "FrameInfo", kFrameInfoIids);
    args->frame->frame_kind =
        sub ? COREWEBVIEW2_FRAME_KIND_IFRAME : COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
    // For an iframe the third argument names the address it came from. For the main frame it is
    // the page's current address.
    args->frame->source = sub ? widen(arg(2)) : w->source;
    args->frame->id = sub ? w->next_frame++ : 1;
    // As in request(), this owns the first reference to the arguments, and the one added below
    // lasts until finish has run.
    args->report = [args, sub] {
      const bool opened = args->new_window == nullptr && args->handled == FALSE;
      Line("new-window")
          .str("uri", args->uri)
          .str("frame", sub ? "sub" : "top")
          .flag("handled", args->handled != FALSE)
          .flag("new_window", args->new_window != nullptr)
          .flag("browser_opens_window", opened);
      release(args);
    };
    add_ref(args);
    raise<ICoreWebView2NewWindowRequestedEventHandler>(
        w, "NewWindowRequested", as<ICoreWebView2>(w),
        as<ICoreWebView2NewWindowRequestedEventArgs>(args));
    args->finish();
    release(args);
    return true;
  }
  if (verb == "permission") {  // permission URI KIND
    const auto kind = permission_kinds().find(arg(1));
    if (kind == permission_kinds().end()) return false;
    auto* args = make<PermissionArgs>(permission_args_vtbl(), "PermissionRequestedEventArgs",
                                      kPermissionArgsIids);
    args->uri = widen(arg(0));
    args->permission = kind->second;
    // Has its own copy of the name and releases the arguments last, since a deferral may run it
    // long after the command has ended.
    args->report = [args, name = kind->first] {
      Line("permission")
          .str("uri", args->uri)
          .str("kind", name)
          .str("state", state_name(args->state))
          .flag("handled", args->handled != FALSE)
          .flag("saves_in_profile", args->saves != FALSE);
      release(args);
    };
    add_ref(args);
    raise<ICoreWebView2PermissionRequestedEventHandler>(
        w, "PermissionRequested", as<ICoreWebView2>(w),
        as<ICoreWebView2PermissionRequestedEventArgs>(args));
    args->finish();
    release(args);
    return true;
  }
  // Plays the failure of one process. The end of the browser process takes the environment and its
  // views with it. A lost renderer takes just the document, so the view stays usable and a reload
  // brings a new one. Other kinds raise the event alone.
  if (verb == "process-failed") {
    const auto kind = failure_kinds().find(arg(0));
    if (kind == failure_kinds().end()) return false;
    const bool browser = kind->second == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    const bool renderer = kind->second == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    // What the failure takes with it before anyone hears of it.
    if (browser) {
      w->environment->browser_alive = false;
      w->document_alive = false;
    }
    if (renderer) w->document_alive = false;
    auto* args = make<FailureArgs>(failure_args_vtbl(), "ProcessFailedEventArgs", kFailureArgsIids);
    args->failure = kind->second;
    args->reason = kind->second == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                       ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE
                       : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
    const int handlers = raise<ICoreWebView2ProcessFailedEventHandler>(
        w, "ProcessFailed", as<ICoreWebView2>(w), as<ICoreWebView2ProcessFailedEventArgs>(args));
    Line("process-failed").str("kind", kind->first).num("handlers", handlers);
    release(args);
    if (browser) {
      Environment* e = w->environment;
      // The task runs after this command, when the shell may have let go of the view and with it
      // the environment.
      add_ref(e);
      later([e] {  // the environment hears of it once the views have
        auto* exited =
            make<ExitedArgs>(exited_args_vtbl(), "BrowserProcessExitedEventArgs", kExitedArgsIids);
        const int n = raise<ICoreWebView2BrowserProcessExitedEventHandler>(
            e, "BrowserProcessExited", as<ICoreWebView2Environment>(e),
            as<ICoreWebView2BrowserProcessExitedEventArgs>(exited));
        Line("browser-process-exited").num("handlers", n);
        release(exited);
        release(e);
      });
    }
    return true;
  }
  return false;
}

// The file is opened anew on each tick, so it may appear after the program has started and the
// test can append at will. A file that is not there yet is simply tried again.
void run_commands() {
  HANDLE f = CreateFileW(pump.commands_path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER at;
  at.QuadPart = pump.commands_read;
  SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) {
    pump.partial.append(buf, n);
    // Counts bytes, not characters, because it is used as the file position on the next tick.
    pump.commands_read += n;
  }
  CloseHandle(f);
  // Only finished lines are run. A line the test is still writing stays in partial until its
  // newline arrives.
  for (size_t end; (end = pump.partial.find('\n')) != std::string::npos;) {
    std::string line = pump.partial.substr(0, end);
    // Taken out before the command runs, so what remains holds just the commands still to come.
    pump.partial.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> cmd = split_tabs(line);
    const bool ok = run_command(cmd);
    // Written when the command has returned, so a test can wait for its id. Effects that were
    // queued, such as the environment's exit event, may be logged after it.
    Line("done").str("id", cmd[0]).flag("ok", ok);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The loader's entry points.

extern "C" HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  // Opens the log but does not start the pump. This query therefore does not decide which thread
  // counts as the UI thread.
  open_log();
  Line("GetAvailableCoreWebView2BrowserVersionString").flag("folder", browser_folder != nullptr);
  // An answer with a version is how the loader says that a runtime is installed.
  return co_string(L"128.0.2739.42", version);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // Has to come first: it records the calling thread and creates the window that later() posts to.
  start_pump();
  if (done == nullptr) return E_POINTER;
  // A named line stays open while the options are read, and is written when the function returns.
  Line line("CreateCoreWebView2EnvironmentWithOptions");
  line.flag("browser_folder", browser_folder != nullptr)
      .str("user_data", user_data != nullptr ? user_data : L"");
  if (options != nullptr) {
    LPWSTR p = nullptr;
    if (SUCCEEDED(options->lpVtbl->get_AdditionalBrowserArguments(options, &p))) {
      // The getter hands over a string that the caller has to free, which take_co_string does
      // after copying it.
      line.str("arguments", take_co_string(p));
    }
    // The earlier string has been freed by now, so the pointer is cleared before it is used for
    // the next one.
    p = nullptr;
    if (SUCCEEDED(options->lpVtbl->get_Language(options, &p)))
      line.str("language", take_co_string(p));
    p = nullptr;
    if (SUCCEEDED(options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &p))) {
      line.str("target_version", take_co_string(p));
    }
  }
  auto* e = make<Environment>(environment_vtbl(), "ICoreWebView2Environment", kEnvironmentIids);
  e->user_data = user_data != nullptr ? user_data : L"";
  done->lpVtbl->AddRef(done);
  later([e, done] {
    // Views made from the earlier environment hold their own references, so it lives on for as
    // long as they do.
    if (pump.environment != nullptr) release(pump.environment);
    // The pump takes over the reference from make. The handler borrows the object and has to add
    // its own reference to keep it.
    pump.environment = e;
    Line("environment-created");
    done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Environment>(e));
    done->lpVtbl->Release(done);
  });
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE
CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // Leaves out the browser folder, the data folder and the options. The log then shows an empty
  // user_data and no option fields.
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, done);
}
