// The shell's single-instance seam over SingleInstance: a named mutex says whether this copy is
// the first; a later copy hands its launch over through WM_COPYDATA and ends.
#include <memory>
#include <string>

#include "shell/win32/single_instance.h"
#include "shell/win32/single_instance_win.h"

namespace onvela::win32 {
namespace {

std::unique_ptr<SingleInstance> g_instance;  // lives from start-up to the end of the event loop

std::wstring widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

bool hand_to_running_copy(std::string_view app_id, Launch launch) {
  g_instance = std::make_unique<SingleInstance>(widen(app_id));
  if (g_instance->first()) return false;
  // A copy that does not answer (still starting, or hung) leaves this one to run on its own.
  return SingleInstance::hand_over(SingleInstance::current(launch));
}

bool listen_for_later_copies(std::string_view app_id, HWND, std::function<void(Launch)> on_launch) {
  if (!g_instance) g_instance = std::make_unique<SingleInstance>(widen(app_id));
  return g_instance->listen(
      [on_launch = std::move(on_launch)](const Handover& h) { on_launch(h.launch); });
}

void stop_listening() { g_instance.reset(); }

}  // namespace onvela::win32
