// The system's answers on Windows, from PowerShell scripts (the sound endpoints live in
// audio_win.cpp, the computer's state in computer_win.cpp).
#include "powershell/scripts.h"
#include "probes/answers.h"

namespace onvela::probes {

using powershell::run_powershell;

NetworkInfo active_network() {
  return network_from_outcome(run_powershell(std::string(powershell::kNetworkScript)));
}

bool camera_in_use() { return printed_one(run_powershell(std::string(powershell::kCameraScript))); }

}  // namespace onvela::probes
