// The actions on Windows: the login item through PowerShell scripts, and the shell's open action.
#include "actions/actions.h"
#include "actions/links.h"
#include "common/exe_path.h"
#include "powershell/runner.h"
#include "powershell/scripts.h"
#include "probes/answers.h"

namespace onvela::actions {

using namespace powershell;  // the runner and the script texts

Status set_autostart(bool enabled) {
  if (!enabled)
    return probes::login_item_status(run_powershell(std::string(kLoginItemRemoveScript)));
  const auto exe = executable_path();
  if (!exe) return Error{exe.error()};
  return probes::login_item_status(run_powershell(login_item_write_script(exe.value())));
}

bool autostart_enabled() {
  return probes::printed_one(run_powershell(std::string(kLoginItemQueryScript)));
}

Status open_privacy_settings(const std::string& pane) {
  return shell_open(ms_settings_target(privacy_pane(pane)));
}

Status open_external_url(const std::string& url) {
  if (auto allowed = check_external_url(url); !allowed) return allowed;
  return shell_open(url);
}

// The host puts no variable in its own environment here.
void keep_from_launched_programs(std::string) {}

}  // namespace onvela::actions
