#pragma once
// The command bridge: the host commands and the facility commands the page may call, checked
// and dispatched. Every call gets exactly one reply, now or later; nothing runs when a check fails.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "actions/actions.h"
#include "bridge/args.h"
#include "bridge/background.h"
#include "common/result.h"
#include "meetings/scheduler.h"
#include "probes/calendar_fetch.h"
#include "probes/probes.h"
#include "store/kv_store.h"
#include "window/placement.h"

namespace onvela {

// Where a command's answer goes; the dispatcher passes on the first and drops any later one.
using Respond = std::function<void(Reply)>;

// Runs `task` on the UI thread after `delay_ms`; may be called from any thread.
using Schedule = std::function<void(int delay_ms, std::function<void()> task)>;

// The host facilities that commands reach beyond the probes: the window, the tray and the hotkey.
class HostFacilities {
 public:
  virtual ~HostFacilities() = default;
  virtual WindowPort* main_window() = 0;
  virtual Status set_tray_state(const std::string& state) = 0;
  // `done` runs once the system has taken or refused the hotkey, which may be later.
  virtual void set_global_shortcut(const std::optional<std::string>& accelerator,
                                   std::function<void(Status)> done) = 0;
  // The coming meetings the host knows; the first call starts reading this computer's calendars.
  virtual meetings::MeetingsState meetings() { return {}; }
  // The page's switch, lead time and the meetings of its calendar addresses, replacing the last.
  virtual void set_meetings(bool enabled, int lead_minutes, std::vector<meetings::Meeting> list) {
    (void)enabled;
    (void)lead_minutes;
    (void)list;
  }
};

// The system probes and actions behind most host commands; tests swap in their own.
struct ProbeSet {
  std::function<probes::NetworkInfo()> active_network = probes::active_network;
  std::function<bool()> camera_in_use = probes::camera_in_use;
  std::function<Status(bool)> set_autostart = actions::set_autostart;
  std::function<bool()> autostart_enabled = actions::autostart_enabled;
  std::function<Status(const std::string&)> open_privacy_settings = actions::open_privacy_settings;
  std::function<Status(const std::string&)> open_external_url = actions::open_external_url;
  // These block for a while: their commands run them in the background.
  std::function<std::vector<probes::AudioDevice>()> audio_devices = probes::audio_devices;
  std::function<probes::ComputerState()> computer_state = probes::computer_state;
  std::function<Status(const probes::EndpointFix&)> fix_audio_endpoint = probes::fix_audio_endpoint;
  std::function<probes::NetworkPath()> network_path = probes::network_path;
  // The feed's text or the reason the settings show; never the address itself.
  std::function<Result<std::string>(const std::string&)> fetch_calendar =
      [](const std::string& address) { return probes::fetch_calendar(address); };
};

// How long a command may take to answer, and the clock that says when that time is up. Without a
// clock no bound applies, and background work runs at once (every command answers at once in that
// setting).
struct ReplyBound {
  Schedule schedule;
  std::chrono::milliseconds limit{std::chrono::seconds(60)};
};

class Dispatcher {
 public:
  Dispatcher(HostFacilities& host, KvStore& store, ProbeSet probes = {}, ReplyBound bound = {});
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Runs one page call on the calling (UI) thread; `respond` gets exactly one reply, possibly
  // after this returns. Never throws.
  void dispatch(std::string_view name, const Json& args, Respond respond) noexcept;

  struct Context {
    HostFacilities& host;
    KvStore& store;
    const ProbeSet& probes;
    Background& background;
  };

 private:
  ProbeSet probes_;
  ReplyBound bound_;
  Background background_;  // after what its threads use, so it waits for them first
  Context context_;
};

}  // namespace onvela
