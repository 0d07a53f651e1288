#pragma once
// One running copy per user session: a named mutex says whether a copy runs, and a message-only
// window of a known class receives a second launch's command line and working directory.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace onvela::win32 {

// What a later launch asks of the running copy: show the window, toggle it, or quit.
enum class Launch { show, toggle, quit };

// What a second launch hands over: the running copy ignores the arguments and does what `launch`
// asks.
struct Handover {
  std::wstring command_line;
  std::wstring working_directory;
  Launch launch = Launch::show;

  bool operator==(const Handover&) const = default;
};

// The WM_COPYDATA payload: a version tag, the launch's letter, then both texts, NUL-separated.
std::wstring encode_handover(const Handover& handover);
std::optional<Handover> decode_handover(std::wstring_view payload);

inline constexpr wchar_t kInstanceWindowClass[] = L"OnvelaSingleInstanceWindow";

class SingleInstance {
 public:
  // `name` keys both the mutex ("Local\\" + name: this session only) and nothing else.
  explicit SingleInstance(std::wstring_view name = L"app.onvela.app");
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True for the first copy of the session; a copy that cannot make the mutex counts as first,
  // since starting twice is better than not starting at all.
  bool first() const { return first_; }

  // First copy, on the UI thread: creates the receiving window; `on_launch` runs on that thread
  // for each second launch. False when the window cannot be created.
  bool listen(std::function<void(const Handover&)> on_launch);

  // Second copy: finds the running copy's window (waiting up to `wait_ms` for a copy still
  // starting) and delivers the handover; false when no copy answered. A quit returns once the
  // running copy has ended (or `end_wait_ms` have passed), so that its files are free.
  static bool hand_over(const Handover& handover, unsigned wait_ms = 5000,
                        unsigned end_wait_ms = 20000);

  // This process's handover: its command line and working directory.
  static Handover current(Launch launch);

 private:
  void* mutex_ = nullptr;
  void* window_ = nullptr;
  bool first_ = true;
  std::function<void(const Handover&)> on_launch_;

  struct Receiver;  // the receiving window's procedure, which needs windows.h
  friend struct Receiver;
};

}  // namespace onvela::win32
