// run_powershell's Windows process code under Wine, against a stand-in `powershell`: arguments,
// output, exit codes, both pipes drained, and a hanging child with its grandchild stopped at the
// bound; then the login item's Run-key round trip through the real probes.
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "actions/actions.h"
#include "check_win.h"
#include "common/exe_path.h"
#include "powershell/runner.h"
#include "powershell/scripts.h"
#include "probes/probes.h"

using namespace onvela;
using namespace onvela::actions;
using namespace onvela::powershell;
using namespace std::literals;

namespace {

std::wstring here() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  return dir.substr(0, dir.rfind(L'\\') + 1);
}

std::string slurp(const std::wstring& name) {
  std::ifstream in((here() + name).c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A copy: the outcome is usually a temporary.
std::optional<Finished> finished(const ScriptOutcome& outcome, const std::string& what) {
  const auto* f = std::get_if<Finished>(&outcome);
  WCHECK(f != nullptr, "%s: not started: %s", what.c_str(),
         f ? "" : std::get<NotStarted>(outcome).error.c_str());
  if (f == nullptr) return std::nullopt;
  return *f;
}

std::wstring run_value() {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                   L"Onvela", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"(none)";
  return value;
}

}  // namespace

int wmain() {
  // The four arguments arrive intact through the Windows command-line quoting.
  const std::string script = login_item_write_script("C:\\O'Neil \"x\" \\\u2019 $HOME `id` \\");
  SetEnvironmentVariableW(L"ONVELA_STAND_IN", L"dump");  // the stand-in dumps even a Run-key script
  const auto dumped = finished(run_powershell(script), "dump");
  SetEnvironmentVariableW(L"ONVELA_STAND_IN", nullptr);
  WCHECK(dumped && dumped->text == "dumped", "dump: %s", dumped ? dumped->text.c_str() : "");
  WCHECK(slurp(L"argv") == "-NoProfile\0-NonInteractive\0-Command\0"s + script + '\0',
         "arguments arrived as %s", slurp(L"argv").c_str());

  struct Case {
    std::string script, text;
    std::uint32_t exit_code;
  } cases[] = {
      {"one", "1", 0},     {"nothing", "", 0},  {"invalid", "ok\xEF\xBF\xBD\xEF\xBF\xBD", 0},
      {"exit3", "bye", 3}, {"stdin", "eof", 0},
  };
  for (const auto& c : cases) {
    const auto f = finished(run_powershell(c.script), c.script);
    WCHECK(f && f->text == c.text, "%s: text '%s'", c.script.c_str(), f ? f->text.c_str() : "");
    WCHECK(f && f->exit_code == c.exit_code, "%s: exit %u", c.script.c_str(), f ? f->exit_code : 0);
  }

  // 2 MB on each pipe: a reader that drained one pipe only would deadlock until the bound.
  const auto flood = finished(run_powershell("flood", 20s), "flood");
  WCHECK(flood && flood->text == std::string(2000000, 'o'), "flood: %zu bytes, %zu of them 'o'",
         flood ? flood->text.size() : 0,
         flood ? static_cast<size_t>(std::count(flood->text.begin(), flood->text.end(), 'o')) : 0);

  // A hanging child is stopped at the bound, and its grandchild with it (the job).
  DeleteFileW((here() + L"grandchild").c_str());
  const ULONGLONG start = GetTickCount64();
  const auto hang = run_powershell("hang", 1500ms);
  const ULONGLONG took = GetTickCount64() - start;
  WCHECK(took < 10000, "the bound of 1500 ms took %llu ms", took);
  const auto* stopped = std::get_if<NotStarted>(&hang);
  WCHECK(stopped && stopped->error.find("did not finish within 1500 ms") != std::string::npos,
         "hang: %s", stopped ? stopped->error.c_str() : "finished");
  const DWORD grandchild = static_cast<DWORD>(std::stoul("0" + slurp(L"grandchild")));
  WCHECK(grandchild != 0, "the grandchild's id was not written");
  if (HANDLE g = OpenProcess(SYNCHRONIZE, FALSE, grandchild)) {
    WCHECK(WaitForSingleObject(g, 5000) == WAIT_OBJECT_0, "the grandchild outlived the bound");
    CloseHandle(g);
  }

  // The login item: the Run value holds the quoted path of this program, and reads back.
  const auto exe = executable_path();
  WCHECK(exe.ok(), "executable_path");
  WCHECK(set_autostart(true).ok(), "set_autostart(true)");
  WCHECK(autostart_enabled(), "not enabled after set_autostart(true)");
  if (exe.ok()) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    WCHECK(run_value() == L"\"" + std::wstring(self) + L"\"", "Run value %ls", run_value().c_str());
  }
  WCHECK(set_autostart(false).ok(), "set_autostart(false)");
  WCHECK(!autostart_enabled(), "still enabled after set_autostart(false)");
  WCHECK(run_value() == L"(none)", "Run value left: %ls", run_value().c_str());
  WCHECK(set_autostart(false).ok(), "clearing twice");
  return wintest::finish("runner");
}
