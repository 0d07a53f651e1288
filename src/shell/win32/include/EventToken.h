#pragma once
// WebView2.h includes "EventToken.h"; mingw-w64 has the struct in lower-case eventtoken.h only.
#include <cstdint>

typedef struct EventRegistrationToken {
  int64_t value;
} EventRegistrationToken;
