// The portable half of run_powershell: the arguments and the reading of the output.
#include "powershell/runner.h"

#include "common/text.h"

namespace onvela::powershell {

std::vector<std::string> powershell_arguments(const std::string& script) {
  return {"-NoProfile", "-NonInteractive", "-Command", script};
}

std::string timed_out_text(std::chrono::milliseconds bound) {
  return "The script did not finish within " + std::to_string(bound.count()) +
         " ms and was stopped";
}

ScriptOutcome run_powershell(const std::string& script, std::chrono::milliseconds bound) {
  auto child = run_child("powershell", powershell_arguments(script), bound);
  if (!child) return NotStarted{child.error()};
  return Finished{child.value().exit_code, decode_output(child.value().out)};
}

}  // namespace onvela::powershell
