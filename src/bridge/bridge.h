#pragma once
// The command bridge: the eight host commands, the facility commands the page may call, argument
// checks and dispatch. Every call gets exactly one reply; nothing runs when a check fails.
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app.h"
#include "store/kv_store.h"
#include "probes/probes.h"
#include "result.h"

namespace onvela {

using Json = nlohmann::json;
using Reply = Result<Json>;

// The host facilities that commands reach beyond the probes: the window, the tray and the hotkey.
class HostFacilities {
 public:
  virtual ~HostFacilities() = default;
  virtual WindowPort* main_window() = 0;
  virtual Status set_tray_state(const std::string& state) = 0;
  virtual Status set_global_shortcut(const std::optional<std::string>& accelerator) = 0;
};

// The system probes and actions behind six of the commands; tests swap in their own.
struct ProbeSet {
  std::function<probes::NetworkInfo()> active_network = probes::active_network;
  std::function<bool()> camera_in_use = probes::camera_in_use;
  std::function<Status(bool)> set_autostart = probes::set_autostart;
  std::function<bool()> autostart_enabled = probes::autostart_enabled;
  std::function<Status(const std::string&)> open_privacy_settings = probes::open_privacy_settings;
  std::function<Status(const std::string&)> open_external_url = probes::open_external_url;
};

inline constexpr std::array<std::string_view, 8> kCommandNames = {
    "set_tray_state", "set_global_shortcut", "active_network",        "camera_in_use",
    "set_autostart",  "autostart_enabled",   "open_privacy_settings", "open_external_url"};

// The shell's facility commands the page in "main" may call; any other facility command is refused.
inline constexpr std::array<std::string_view, 12> kPermittedFacilityCommands = {
    "window.show",       "window.hide",  "window.set_focus", "window.start_dragging",
    "window.is_visible", "store.load",   "store.get",        "store.set",
    "store.has",         "store.delete", "store.keys",       "store.save"};

// Reads one command's arguments; every failure names the command and the key.
class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}
  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<int64_t> integer(std::string_view key) const;
  Result<Json> any(std::string_view key) const;              // present, any type (null too)
  Result<Json> optional_object(std::string_view key) const;  // missing or null: empty object

  Error invalid(std::string_view key, std::string_view reason) const;

 private:
  const Json* lookup(std::string_view key) const;
  Error wrong_type(std::string_view key, std::string_view expected, const Json& got) const;

  std::string_view command_;
  const Json& object_;
};

class Dispatcher {
 public:
  Dispatcher(HostFacilities& host, KvStore& store, ProbeSet probes = {});
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Runs one page call to completion on the calling (UI) thread; never throws.
  Reply dispatch(std::string_view name, const Json& args) noexcept;

  struct Context {
    HostFacilities& host;
    KvStore& store;
    const ProbeSet& probes;
  };
  using Handler = Reply (*)(Context&, const Args&);

 private:
  ProbeSet probes_;
  Context context_;
};

// The handlers, split by kind; nullptr when the name is not theirs.
Dispatcher::Handler find_host_command(std::string_view name);
Dispatcher::Handler find_facility_command(std::string_view name);
bool is_facility_command(std::string_view name);

}  // namespace onvela
