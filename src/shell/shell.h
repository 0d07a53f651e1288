#pragma once
// The desktop web-view shell: event loop, the single window with its page, the page bridge, host
// events and the single-instance guard. Portable interface; shell/gtk/ is the Linux backend. The
// tray and the hotkey are backends of their own, chosen from what desktop() reports.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "common/result.h"
#include "app/config.h"
#include "desktop/desktop.h"
#include "window/placement.h"

namespace onvela {

// Answers one page call (command name, argument object) through `reply`, now or later; exactly
// one reply per call.
using CommandReply = std::function<void(Result<nlohmann::json>)>;
using CommandHandler =
    std::function<void(std::string_view, const nlohmann::json&, CommandReply reply)>;

class Shell {
 public:
  explicit Shell(const AppIdentity& identity);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The single-instance guard: a second launch exits at once and this copy runs the callback.
  void install_single_instance(std::function<void()> on_second_launch);
  // A launch that asks for a toggle (`onvela --toggle`, the desktop shortcut where no global hotkey
  // can be registered): a second copy hands it to the running one and exits; a first copy starts
  // and runs it once set up. The running copy runs `on_toggle` for each.
  void install_toggle(std::function<void()> on_toggle);
  void request_toggle();
  void install_dispatch(CommandHandler handler);
  // Told each variable the shell puts in its own environment for its web engine, before run()
  // starts the engine, so that programs the host opens can start without it.
  void on_engine_variable(std::function<void(std::string)> note);
  // Runs once after the window exists and before the event loop delivers events.
  void install_setup(std::function<Status()> setup);
  // Whether the page may rest now (nothing it is doing would be lost): a page hidden for a while
  // may give up its engine's process and come back at the next show. Without a guard it may.
  void install_rest_guard(std::function<bool()> may_rest);

  // Creates the hidden window with its page, runs the setup step, then the event loop until
  // quit(). Fails when the display cannot be opened or the setup step fails.
  Status run(const AppConfig& config);

  // The window labelled "main"; null before run() has created it and after it ended.
  WindowPort* main_window();
  // What the session offers tray and hotkey backends; complete from the setup step on.
  Desktop desktop();
  // Close requests on the window call this instead of closing it.
  void on_close_request(std::function<void()> handler);
  // Runs when the desktop session ends where the system may end the process without run()
  // returning (Windows, right after WM_ENDSESSION): `save` keeps what must not be lost. Where the
  // session's end reaches the loop as a signal (GTK), run() returns as after quit() instead.
  void on_session_end(std::function<void()> save);
  // Sends a host event to the page; failures (and event names outside the allowed set) are ignored.
  void emit(std::string_view event, const nlohmann::json& payload);
  // Runs `task` on the event loop after `delay_ms`.
  void schedule(int delay_ms, std::function<void()> task);
  void quit();

  struct Impl;  // the backend's state; opaque outside shell/<backend>/

 private:
  std::unique_ptr<Impl> impl_;
};

// Host event names consist only of letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// The script the page runs for a host event.
std::string event_script(std::string_view event, const nlohmann::json& payload);

}  // namespace onvela
