// Start-up: install the shell's facilities in order, build the configuration on a big-stack
// thread, then run the shell until Quit. Fatal paths exit 101 with a message on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "actions/actions.h"
#include "app/app.h"
#include "app/config.h"
#include "bridge/bridge.h"
#include "desktop/desktop.h"
#include "embedded/embedded.h"
#include "hotkey/backends.h"
#include "meetings/meetings_host.h"
#include "meetings/session.h"
#include "shell/shell.h"
#include "store/files.h"
#include "store/kv_store.h"
#include "tray/tray.h"
#include "window/placement.h"

namespace onvela {
namespace {

constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "error while running %s: %s\n", std::string(kIdentity.name).c_str(),
               text.c_str());
  std::exit(kFatalStatus);
}

// What the tray's menu and icon events reach: the shell's popover routines, host events and Quit.
class ShellTrayActions final : public tray::TrayActions {
 public:
  ShellTrayActions(Shell& shell, meetings::MeetingsHost& meetings)
      : shell_(shell), meetings_(meetings) {}
  void show_popover() override { shell_.show_popover(); }
  void toggle_popover() override { shell_.toggle_popover(); }
  void send_event(std::string_view name) override { shell_.send_event(name); }
  void record_anchor(const Rect& rect) override { shell_.record_anchor(rect); }
  void quit(int) override { shell_.quit(); }  // the event loop ends and run() returns 0
  void join_meeting() override { meetings_.join(); }

 private:
  Shell& shell_;
  meetings::MeetingsHost& meetings_;
};

// What the commands reach through the shell: the window, the tray and the hotkey facility.
class ShellHost final : public HostFacilities {
 public:
  explicit ShellHost(Shell& shell) : shell_(shell) {}
  WindowPort* main_window() override { return shell_.main_window(); }
  Status set_tray_state(const std::string& state) override {
    Status set = tray::set_tray_state(tray_.get(), state);
    if (set) tray_state_ = state;
    return set;
  }
  // The page's last word to the tray: while it says "checking", a check runs.
  bool checking() const { return tray_state_ == "checking"; }
  // The tray and the hotkey are built in the setup step; until then (and after the event loop)
  // set_tray_state answers "tray not found" and set_global_shortcut that there is no facility.
  void attach_tray(std::unique_ptr<tray::TrayIconPort> tray) { tray_ = std::move(tray); }
  void attach_hotkey(std::unique_ptr<HotkeyPort> hotkey) { hotkey_ = std::move(hotkey); }
  void attach_meetings(meetings::MeetingsHost* meetings) { meetings_ = meetings; }
  meetings::MeetingsState meetings() override {
    return meetings_ != nullptr ? meetings_->state() : meetings::MeetingsState{};
  }
  void set_meetings(bool enabled, int lead_minutes, std::vector<meetings::Meeting> list) override {
    if (meetings_ != nullptr) meetings_->set_page(enabled, lead_minutes, std::move(list));
  }
  // The tray's join item; without a tray there is none to set.
  void set_join_item(const std::string& label) {
    if (tray_) (void)tray_->set_join_item(label);
  }
  void set_global_shortcut(const std::optional<std::string>& accelerator,
                           std::function<void(Status)> done) override {
    if (!hotkey_) return done(Error{"the global hotkey facility is not running"});
    onvela::set_global_shortcut(*hotkey_, accelerator, std::move(done));
  }

 private:
  Shell& shell_;
  std::unique_ptr<tray::TrayIconPort> tray_;
  std::string tray_state_;
  std::unique_ptr<HotkeyPort> hotkey_;
  meetings::MeetingsHost* meetings_ = nullptr;
};

// Picks the tray and the hotkey this desktop supports and says once which ones it took. Without a
// tray the window opens at launch, since nothing else would show it; without a hotkey facility
// every hotkey is refused with the way around it.
Status install_backends(Shell& shell, ShellHost& host, tray::TrayActions& tray_actions,
                        std::function<void()> on_hotkey) {
  const Desktop desktop = shell.desktop();
  const tray::TrayBackend* tray = choose_backend(tray::tray_backends(), desktop);
  const HotkeyBackend* hotkey = choose_backend(hotkey_backends(), desktop);
  const auto name = [](const auto* backend) {
    return backend != nullptr ? std::string(backend->name) : std::string("none");
  };
  std::fprintf(stderr, "onvela: %s desktop; tray: %s; hotkey: %s\n",
               std::string(display_name(desktop.display)).c_str(), name(tray).c_str(),
               name(hotkey).c_str());
  if (tray != nullptr) {
    auto icon = tray->create(desktop, tray_actions);
    if (!icon) return Error{icon.error()};
    host.attach_tray(std::move(icon.value()));
  } else {
    std::fprintf(stderr,
                 "onvela: no tray here (no StatusNotifierWatcher on the session bus, no X11 "
                 "notification area); the window opens at launch\n");
    tray_actions.show_popover();
  }
  if (hotkey != nullptr) {
    host.attach_hotkey(hotkey->create(desktop, std::move(on_hotkey)));
  } else {
    std::fprintf(stderr,
                 "onvela: no global hotkey here (no GlobalShortcuts portal, no X11 session); "
                 "bind `onvela --toggle` to a desktop shortcut\n");
    host.attach_hotkey(make_unavailable_hotkey());
  }
  return ok_status();
}

// `--toggle` asks for a toggle and `--quit` asks the running copy to end; any other argument is
// ignored, as a plain launch ignores them.
bool asks_for(int argc, char** argv, std::string_view option) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == option) return true;
  }
  return false;
}

int run(bool toggle, bool quit) {
  const std::unique_ptr<Shell> owned_shell = make_shell(kIdentity);
  Shell& shell = *owned_shell;
  shell.install_single_instance([&] { shell.show_popover(); });
  const Schedule schedule = [&shell](int ms, std::function<void()> task) {
    shell.schedule(ms, std::move(task));
  };
  KvStore store(files::app_data_dir(kIdentity.id), schedule);
  // Saves still waiting for their delay, before the system ends the session (and this process).
  shell.on_session_end([&store] { store.flush(); });
  auto on_hotkey = [&] { show_then_check(shell); };
  // The desktop shortcut's stand-in for the hotkey.
  shell.install_toggle([&] { shell.toggle_then_check(); });
  if (toggle) shell.request_toggle();
  if (quit) shell.request_quit();
  shell.on_engine_variable(actions::keep_from_launched_programs);

  ShellHost host(shell);
  shell.install_rest_guard([&host] { return !host.checking(); });
  Dispatcher dispatcher(host, store, ProbeSet{}, ReplyBound{schedule});
  shell.install_dispatch([&](std::string_view name, const Json& args, CommandReply reply) {
    dispatcher.dispatch(name, args, std::move(reply));
  });

  // The meetings: the call question blocks (a sound server, a script), so it runs off the UI
  // thread; the session watch and the local calendars start on the page's first question.
  Background call_question(schedule);
  std::unique_ptr<meetings::SessionWatch> session;
  meetings::MeetingsPorts ports;
  ports.now = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  ports.schedule = schedule;
  ports.popover = &shell;
  ports.emit = [&shell](std::string_view event, const Json& payload) {
    shell.emit(event, payload);
  };
  ports.call_under_way = [] { return probes::camera_in_use() || probes::microphone_in_use(); };
  ports.in_background = [&call_question](std::function<bool()> work,
                                         std::function<void(bool)> done) {
    call_question.run([work = std::move(work)] { return Reply(Json(work())); },
                      [done = std::move(done)](Reply r) {
                        done(r.ok() && r.value().is_boolean() && r.value().get<bool>());
                      });
  };
  ports.locked = [&session] { return session && session->locked(); };
  ports.set_join_item = [&host](const std::string& label) { host.set_join_item(label); };
  ports.open_link = actions::open_external_url;
  meetings::MeetingsHost* meetings_ref = nullptr;
  ports.start_local = [&session, &meetings_ref](meetings::LocalChanged changed) {
    session = meetings::watch_session([&meetings_ref] { meetings_ref->recheck(); });
    return meetings::start_local_calendars(std::move(changed));
  };
  meetings::MeetingsHost meetings_host(std::move(ports));
  meetings_ref = &meetings_host;
  host.attach_meetings(&meetings_host);

  ShellTrayActions tray_actions(shell, meetings_host);
  shell.install_setup([&]() -> Status {
    tray::install_app_icon();
    return install_backends(shell, host, tray_actions, on_hotkey);
  });

  Result<AppConfig> config = Error{"the configuration was not built"};
  const Status thread = run_on_config_thread([&] { config = build_config(embedded_page_files()); });
  if (!thread) {
    std::fprintf(stderr, "%s\n", thread.error().c_str());
    return kFatalStatus;
  }
  if (!config) fatal(config.error());

  const Status ran = shell.run(config.value());
  host.attach_hotkey(nullptr);  // the grab and the icon end with the event loop
  host.attach_tray(nullptr);
  host.attach_meetings(nullptr);
  session.reset();  // its signals end before the host they reach
  store.flush();    // automatic saves still waiting for their delay
  if (!ran) fatal(ran.error());
  return 0;
}

}  // namespace
}  // namespace onvela

int main(int argc, char** argv) {
  return onvela::run(onvela::asks_for(argc, argv, "--toggle"),
                     onvela::asks_for(argc, argv, "--quit"));
}
