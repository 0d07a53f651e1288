#pragma once
// Reading the scripts' output into the commands' answers. Portable.
#include <string_view>

#include "powershell/runner.h"
#include "probes/probes.h"

namespace onvela::probes {

using powershell::ScriptOutcome;

// The network script's line (already trimmed) as a NetworkInfo; the empty text is {"other",
// "Network"}.
NetworkInfo read_network_line(std::string_view line);

// The network answer of a script run: a child that did not start reads as the empty line.
NetworkInfo network_from_outcome(const ScriptOutcome& outcome);

// True exactly when the child finished and printed "1" (after trimming), whatever its exit code.
bool printed_one(const ScriptOutcome& outcome);

// set_autostart's answer: the OS error text, success for exit code 0, else a fixed error.
Status login_item_status(const ScriptOutcome& outcome);

}  // namespace onvela::probes
