// PLACEHOLDER until shell/win32/single_instance*_win.cpp lands (cmake/windows.cmake drops it then):
// no guard; every launch runs on its own.
#include "shell/win32/single_instance.h"

namespace onvela::win32 {

bool hand_to_running_copy(std::string_view, bool) { return false; }

void listen_for_later_copies(std::string_view, HWND, std::function<void(bool)>) {}

void stop_listening() {}

}  // namespace onvela::win32
