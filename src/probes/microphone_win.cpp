// microphone_in_use on Windows: the capability consent store keeps a running use of the microphone
// as an entry whose LastUsedTimeStop is 0, as it does for the webcam.
#include "powershell/scripts.h"
#include "probes/answers.h"

namespace onvela::probes {

bool microphone_in_use() {
  return printed_one(powershell::run_powershell(std::string(powershell::kMicrophoneScript)));
}

}  // namespace onvela::probes
