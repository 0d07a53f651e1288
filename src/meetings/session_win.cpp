// The session on Windows: a locked workstation has the secure desktop as its input desktop, which
// this session cannot switch to. No wake or unlock is told: the scheduler's re-check every 30 s
// reads the wall clock afresh.
#include <windows.h>

#include "meetings/session.h"

namespace onvela::meetings {
namespace {

class InputDesktopWatch final : public SessionWatch {
 public:
  bool locked() const override {
    HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP);
    if (desk == nullptr) return true;
    const bool ours = SwitchDesktop(desk) != FALSE;
    CloseDesktop(desk);
    return !ours;
  }
};

}  // namespace

std::unique_ptr<SessionWatch> watch_session(std::function<void()>) {
  return std::make_unique<InputDesktopWatch>();
}

}  // namespace onvela::meetings
