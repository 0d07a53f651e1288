#pragma once
// The command table: one entry per name of commands.def, with its handler and whether the page
// may call it. A handler reads its arguments and hands off to a facility or a probe; most answer
// at once, a few later through the reply callback.
#include <span>
#include <string_view>

#include "bridge/bridge.h"

namespace onvela::commands {

using Context = Dispatcher::Context;
using Now = Reply (*)(Context&, const Args&);
using Later = void (*)(Context&, const Args&, Respond);

struct Handler {
  Now now = nullptr;
  Later later = nullptr;
};

constexpr Handler handler_of(Now f) { return {f, nullptr}; }
constexpr Handler handler_of(Later f) { return {nullptr, f}; }

struct Entry {
  std::string_view name;
  Handler handler;
  bool permitted;
};

std::span<const Entry> table();

// The entry of `name`, or null when no command has that name.
const Entry* find(std::string_view name);

// Names in the shell's facility namespaces ("window.", "store.", ...): those outside the table
// are refused as not allowed rather than not found.
bool is_facility_name(std::string_view name);

// The host commands (host_commands.cpp).
Reply set_tray_state(Context&, const Args&);
void set_global_shortcut(Context&, const Args&, Respond);
Reply active_network(Context&, const Args&);
Reply camera_in_use(Context&, const Args&);
Reply set_autostart(Context&, const Args&);
Reply autostart_enabled(Context&, const Args&);
Reply open_privacy_settings(Context&, const Args&);
Reply open_external_url(Context&, const Args&);
void audio_devices(Context&, const Args&, Respond);
void computer_state(Context&, const Args&, Respond);
void fix_audio_endpoint(Context&, const Args&, Respond);

// The facility commands (facility_commands.cpp).
Reply window_show(Context&, const Args&);
Reply window_hide(Context&, const Args&);
Reply window_set_focus(Context&, const Args&);
Reply window_start_dragging(Context&, const Args&);
Reply window_is_visible(Context&, const Args&);
Reply store_load(Context&, const Args&);
Reply store_get(Context&, const Args&);
Reply store_set(Context&, const Args&);
Reply store_has(Context&, const Args&);
Reply store_delete(Context&, const Args&);
Reply store_keys(Context&, const Args&);
Reply store_save(Context&, const Args&);

}  // namespace onvela::commands
