// The system commands on Windows: PowerShell scripts and the shell's open action (the sound
// endpoints live in audio_win.cpp, the computer's state in computer_win.cpp).
#include "probes/answers.h"
#include "probes/exe_path.h"
#include "probes/links.h"
#include "probes/scripts.h"

namespace onvela::probes {

NetworkInfo active_network() {
  return network_from_outcome(run_powershell(std::string(kNetworkScript)));
}

bool camera_in_use() { return printed_one(run_powershell(std::string(kCameraScript))); }

Status set_autostart(bool enabled) {
  if (!enabled) return login_item_status(run_powershell(std::string(kLoginItemRemoveScript)));
  const auto exe = executable_path();
  if (!exe) return Error{exe.error()};
  return login_item_status(run_powershell(login_item_write_script(exe.value())));
}

bool autostart_enabled() { return printed_one(run_powershell(std::string(kLoginItemQueryScript))); }

Status open_privacy_settings(const std::string& pane) {
  return shell_open(ms_settings_target(privacy_pane(pane)));
}

Status open_external_url(const std::string& url) {
  if (auto allowed = check_external_url(url); !allowed) return allowed;
  return shell_open(url);
}

// The host puts no variable in its own environment here.
void keep_from_launched_programs(std::string) {}

}  // namespace onvela::probes
