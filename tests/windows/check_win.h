#pragma once
// A few helpers for the test programs that run under Wine: a failed check prints where and why
// and makes the program fail; waits poll a condition until a deadline.
#include <windows.h>

#include <cstdio>
#include <functional>

namespace onvela::wintest {

inline int failures = 0;

#define WCHECK(cond, ...)                                                    \
  do {                                                                       \
    if (!(cond)) {                                                           \
      ++::onvela::wintest::failures;                                         \
      std::fprintf(stderr, "%s:%d: FAILED %s: ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                     \
      std::fprintf(stderr, "\n");                                            \
    }                                                                        \
  } while (0)

// Polls `done` (and pumps this thread's messages) until it holds or `ms` pass.
inline bool wait_until(const std::function<bool()>& done, DWORD ms = 10000) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

inline int finish(const char* name) {
  std::printf("%s: %s\n", name, failures == 0 ? "passed" : "FAILED");
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace onvela::wintest
