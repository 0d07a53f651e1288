/*
 * Shows the text in a modal box that blocks until dismissed.
 */
#include <windows.h>

#include "shell/win32/runtime_missing.h"

namespace onvela::win32 {

void tell_runtime_missing() {
  MessageBoxW(nullptr, kRuntimeMissingText, L"Onvela", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace onvela::win32
