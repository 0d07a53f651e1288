#pragma once
// The application configuration the shell starts from, built on a short-lived big-stack thread.
#include <functional>
#include <span>

#include "app/app.h"
#include "common/result.h"
#include "embedded/embedded.h"

namespace onvela {

struct AppConfig {
  AppIdentity identity = kIdentity;
  WindowConfig window = kMainWindow;
  std::span<const EmbeddedFile> files;
};

// Checks the embedded table serves the page document before anything is shown.
Result<AppConfig> build_config(std::span<const EmbeddedFile> files);

inline constexpr size_t kConfigThreadStack = 8u * 1024u * 1024u;

// Runs `task` on a new thread with an 8 MiB stack and waits for it to end.
Status run_on_config_thread(const std::function<void()>& task);

}  // namespace onvela
