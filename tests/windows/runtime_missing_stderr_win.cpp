// The headless build's way of telling that the WebView2 Runtime is missing: the message box's own
// text, on stderr, where tests/windows/run.sh reads it.
#include <windows.h>

#include <cstdio>

#include "shell/win32/runtime_missing.h"

namespace onvela::win32 {

void tell_runtime_missing() {
  char text[512];
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, kRuntimeMissingText, -1, text, sizeof text, nullptr, nullptr);
  if (n <= 0) return;
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') *c = ' ';  // one line, so a test can find it whole
  }
  std::fprintf(stderr, "message box: %s\n", text);
  std::fflush(stderr);
}

}  // namespace onvela::win32
