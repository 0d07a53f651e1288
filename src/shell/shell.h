#pragma once
// The desktop web-view shell: event loop, the single window with its page, the page bridge, host
// events and the single-instance guard. Portable core: every rule both shells share lives here,
// and each backend (shell/gtk/, shell/win32/) implements the *_impl methods and reports what its
// toolkit tells it. The tray and the hotkey are backends of their own, chosen from what desktop()
// reports.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/config.h"
#include "common/result.h"
#include "desktop/desktop.h"
#include "shell/popover.h"
#include "shell/ports.h"
#include "window/placement.h"

namespace onvela {

// Answers one page call (command name, argument object) through `reply`, now or later; exactly
// one reply per call.
using CommandReply = std::function<void(Result<nlohmann::json>)>;
using CommandHandler =
    std::function<void(std::string_view, const nlohmann::json&, CommandReply reply)>;

class Shell : public PopoverActions {
 public:
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The single-instance guard: a second launch exits at once and this copy runs the callback.
  void install_single_instance(std::function<void()> on_second_launch);
  // A launch that asks for a toggle (`onvela --toggle`, the desktop shortcut where no global hotkey
  // can be registered): a second copy hands it to the running one and exits; a first copy starts
  // and runs it once set up. The running copy runs `on_toggle` for each.
  void install_toggle(std::function<void()> on_toggle);
  void request_toggle();
  // A launch that asks the running copy to quit (`onvela --quit`, what the Windows uninstaller
  // runs): a second copy hands it over and ends; with no copy running it ends at once and starts
  // nothing.
  void request_quit();
  void install_dispatch(CommandHandler handler);
  // Told each variable the shell puts in its own environment for its web engine, before run()
  // starts the engine, so that programs the host opens can start without it. A web view that
  // takes its settings as options (WebView2) leaves the environment as it was and tells nothing.
  void on_engine_variable(std::function<void(std::string)> note);
  // Runs once after the window exists and before the event loop delivers events.
  void install_setup(std::function<Status()> setup);
  // Whether the page may rest now (nothing it is doing would be lost): a page hidden for a while
  // may give up its engine's process and come back at the next show. Without a guard it may. A web
  // view with its own way of sleeping while hidden (WebView2) never asks: its page does not rest.
  void install_rest_guard(std::function<bool()> may_rest);
  // Runs when the desktop session ends where the system may end the process without run()
  // returning (Windows, right after WM_ENDSESSION): `save` keeps what must not be lost. Where the
  // session's end reaches the loop as a signal (GTK), run() returns as after quit() instead.
  void on_session_end(std::function<void()> save);

  // Creates the hidden window with its page, runs the setup step, then the event loop until
  // quit(). Fails when the display cannot be opened or the setup step fails.
  Status run(const AppConfig& config);

  // The window labelled "main"; null before run() has created it and after it ended. A close
  // request on it hides it: it lives for the whole process.
  WindowPort* main_window();
  // What the session offers tray and hotkey backends; complete from the setup step on.
  Desktop desktop();
  // Sends a host event to the page; failures (and event names outside the allowed set) are ignored.
  void emit(std::string_view event, const nlohmann::json& payload);
  // Runs `task` on the event loop after `delay_ms`.
  void schedule(int delay_ms, std::function<void()> task);
  void quit();

  // The popover routines over the main window, placed by the tray's latest anchor.
  void record_anchor(const Rect& anchor);
  void show_popover() override;
  void toggle_popover() override;
  void send_event(std::string_view name) override;  // a host event without payload
  // Hides the popover when shown; otherwise shows it and has the page run a check afresh.
  void toggle_then_check();

 protected:
  explicit Shell(const AppIdentity& identity);
  const std::string& app_id() const { return app_id_; }
  const CommandHandler* handler() const { return &handler_; }
  bool toggle_requested() const { return toggle_requested_; }
  bool quit_requested() const { return quit_requested_; }

  // What the backend reports, each running its rule.
  void launched();                 // this copy's own launch is set up: a toggle it asked for runs
  void later_launch(bool toggle);  // a later launch handed itself over: the toggle, or a show
  void close_requested();          // the window hides
  Status set_up();                 // the setup step, once the window exists
  bool may_rest() const;
  void engine_variable_set(const std::string& name) const;
  void session_ending() const;

 private:
  virtual Status run_impl(const AppConfig& config) = 0;
  virtual WindowPort* main_window_impl() = 0;
  virtual Desktop desktop_impl() = 0;
  virtual void emit_impl(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void schedule_impl(int delay_ms, std::function<void()> task) = 0;
  virtual void quit_impl() = 0;

  std::string app_id_;
  std::function<void()> on_second_launch_;
  std::function<void()> on_toggle_;
  bool toggle_requested_ = false;
  bool quit_requested_ = false;
  CommandHandler handler_;
  std::function<void(std::string)> on_engine_variable_;
  std::function<Status()> setup_;
  std::function<bool()> may_rest_;
  std::function<void()> on_session_end_;
  TrayAnchor anchor_;
};

// The shell of this platform (shell/gtk/, shell/win32/).
std::unique_ptr<Shell> make_shell(const AppIdentity& identity);

// Host event names consist only of letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// The script the page runs for a host event.
std::string event_script(std::string_view event, const nlohmann::json& payload);

}  // namespace onvela
