#pragma once
// The seam between the shell and the single-instance guard (shell/win32/single_instance*_win.cpp).
#include <windows.h>

#include <functional>
#include <string_view>

#include "shell/win32/single_instance_win.h"

namespace onvela::win32 {

// Called by Shell::run before the window exists: true when another copy already runs and has been
// handed this launch; this copy then ends with status 0.
bool hand_to_running_copy(std::string_view app_id, Launch launch);

// Called once the window exists: from then on each later launch runs `on_launch` on the UI
// thread. `window` is the shell's (hidden) main window. False when later launches cannot reach
// this copy: each of them then runs on its own.
bool listen_for_later_copies(std::string_view app_id, HWND window,
                             std::function<void(Launch)> on_launch);

// Called after the event loop ends.
void stop_listening();

}  // namespace onvela::win32
