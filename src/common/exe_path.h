#pragma once
// The full path of the running executable, as the operating system reports it (UTF-8).
#include <string>

#include "common/result.h"

namespace onvela {

// Linux: /proc/self/exe (see live_executable_path). Windows: GetModuleFileNameW, unpaired
// surrogates as U+FFFD.
Result<std::string> executable_path();

// The executable's path from its /proc/self/exe link. A package upgrade replaces the file under a
// running copy and the kernel appends " (deleted)"; the new file at that path is the one to start.
std::string live_executable_path(std::string link);

}  // namespace onvela
