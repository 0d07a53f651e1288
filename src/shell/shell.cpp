// The portable shell core: the rules both backends share, the host event wire form and the
// desktop's names.
#include "shell/shell.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "desktop/desktop.h"

namespace onvela {

Shell::Shell(const AppIdentity& identity) : app_id_(identity.id) {}

Shell::~Shell() = default;

void Shell::install_single_instance(std::function<void()> on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
}

void Shell::install_toggle(std::function<void()> on_toggle) { on_toggle_ = std::move(on_toggle); }

// Sets a flag for launched() to act on, so the request has to come before that call.
void Shell::request_toggle() { toggle_requested_ = true; }

void Shell::request_quit() { quit_requested_ = true; }

void Shell::install_dispatch(CommandHandler handler) { handler_ = std::move(handler); }

void Shell::on_engine_variable(std::function<void(std::string)> note) {
  on_engine_variable_ = std::move(note);
}

void Shell::install_setup(std::function<Status()> setup) { setup_ = std::move(setup); }

void Shell::install_rest_guard(std::function<bool()> may_rest) { may_rest_ = std::move(may_rest); }

void Shell::on_session_end(std::function<void()> save) { on_session_end_ = std::move(save); }

Status Shell::run(const AppConfig& config) { return run_impl(config); }

WindowPort* Shell::main_window() { return main_window_impl(); }

Desktop Shell::desktop() { return desktop_impl(); }

void Shell::emit(std::string_view event, const nlohmann::json& payload) {
  // An event with an invalid name is dropped without a sign to the caller.
  if (is_valid_event_name(event)) emit_impl(event, payload);
}

void Shell::schedule(int delay_ms, std::function<void()> task) {
  schedule_impl(delay_ms, std::move(task));
}

void Shell::quit() { quit_impl(); }

void Shell::record_anchor(const Rect& anchor) { anchor_.record(anchor); }

// Without the onvela:: prefix the name would find this member, which hides the free function.
void Shell::show_popover() { onvela::show_popover(main_window(), anchor_); }

void Shell::toggle_popover() { onvela::toggle_popover(main_window(), anchor_); }

// The nullptr becomes a JSON null, so the event carries no payload of its own.
void Shell::send_event(std::string_view name) { emit(name, nullptr); }

void Shell::toggle_then_check() {
  toggle_popover();
  WindowPort* window = main_window();
  // The toggle may have hidden the window, so its state is asked for afterwards. A missing window
  // counts as hidden, and a failed query sends nothing either.
  const Result<bool> shown = window != nullptr ? window->is_visible() : Result<bool>(false);
  if (shown && shown.value()) send_event(kRunPreflight);
}

void Shell::launched() {
  if (toggle_requested_ && on_toggle_) on_toggle_();
}

void Shell::later_launch(bool toggle) {
  // Either callback may be unset; that kind of launch then does nothing.
  const std::function<void()>& run = toggle ? on_toggle_ : on_second_launch_;
  if (run) run();
}

void Shell::close_requested() {
  // A close request only hides the window, and a failure to hide it is ignored.
  if (WindowPort* window = main_window()) (void)window->hide();
}

// Without an installed setup step the result is success.
Status Shell::set_up() { return setup_ ? setup_() : ok_status(); }

// Without a guard resting is allowed; with one, it is asked again at each call.
bool Shell::may_rest() const { return !may_rest_ || may_rest_(); }

void Shell::engine_variable_set(const std::string& name) const {
  if (on_engine_variable_) on_engine_variable_(name);
}

void Shell::session_ending() const {
  if (on_session_end_) on_session_end_();
}

bool is_valid_event_name(std::string_view name) {
  // The unsigned char matters: std::isalnum is undefined for negative values other than EOF, which
  // bytes above 127 can be as plain char. "run-preflight" passes, while "a b" and an empty name
  // fail.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  const nlohmann::json detail = {{"event", std::string(event)}, {"payload", payload}};
  // ASCII-only JSON is a valid JavaScript expression, whatever the payload holds.
  const std::string literal = detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // The JSON goes in unquoted, as an object expression: "run-preflight" with a null payload gives
  // {detail: {"event":"run-preflight","payload":null}}.
  return "window.dispatchEvent(new CustomEvent(\"onvela:host-event\", {detail: " + literal + "}));";
}

std::string_view display_name(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::kX11:
      return "X11";
    case DisplayKind::kWayland:
      return "Wayland";
    case DisplayKind::kWin32:
      return "Windows";
    case DisplayKind::kNone:
      break;
  }
  // Reached by kNone and by a value outside the enum.
  return "no display";
}

}  // namespace onvela
