#pragma once
// The full path of the running executable, as the operating system reports it (UTF-8).
#include <string>

#include "common/result.h"

namespace onvela::probes {

// Linux: /proc/self/exe. Windows: GetModuleFileNameW, unpaired surrogates as U+FFFD.
Result<std::string> executable_path();

}  // namespace onvela::probes
