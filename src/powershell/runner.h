#pragma once
// run_powershell: runs a script in a fresh `powershell` child and reads what it prints.
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"

namespace onvela::powershell {

// The child could not be created (or was stopped at the time bound); carries the reason.
struct NotStarted {
  std::string error;
};

// The child ran to its end: exit code and its whole standard output, decoded and trimmed.
struct Finished {
  std::uint32_t exit_code = 0;
  std::string text;
};

using ScriptOutcome = std::variant<NotStarted, Finished>;

// A script child past this is killed: the UI thread waits for it, so it must not hang the window.
inline constexpr std::chrono::milliseconds kScriptTimeBound{5000};

// Blocking; every handle of the child is closed before it returns.
ScriptOutcome run_powershell(const std::string& script,
                             std::chrono::milliseconds bound = kScriptTimeBound);

// The four arguments `powershell` gets, the script last.
std::vector<std::string> powershell_arguments(const std::string& script);

// What the platform's process code hands back: the exit code and raw standard output.
struct ChildOutput {
  std::uint32_t exit_code = 0;
  std::string out;
};

// The error of a child stopped at its time bound.
std::string timed_out_text(std::chrono::milliseconds bound);

// Platform part: starts `program` (found on PATH) with `args`, stdin empty, stderr discarded,
// both pipes drained together; past `bound` the child and its descendants are killed and the
// answer is an error.
Result<ChildOutput> run_child(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds bound);

}  // namespace onvela::powershell
