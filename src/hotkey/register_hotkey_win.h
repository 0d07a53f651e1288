#pragma once
// The global hotkey on Windows: RegisterHotKey on a message-only window of its own.
#include <functional>
#include <memory>

#include "hotkey/backends.h"

namespace onvela {

bool register_hotkey_available(const Desktop& desktop);
std::unique_ptr<HotkeyPort> make_register_hotkey(const Desktop& desktop,
                                                 std::function<void()> on_press);

}  // namespace onvela
