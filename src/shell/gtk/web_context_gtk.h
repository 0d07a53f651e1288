#pragma once
// The web engine's context for the page: its website data (device id salts, storage) and caches in
// the application's own folders, so what the page relies on survives restarts.
#include <webkit2/webkit2.h>

#include <filesystem>

namespace onvela::gtk {

struct WebDataDirs {
  std::filesystem::path data;   // kept: device id salts, storage
  std::filesystem::path cache;  // may be lost
};

// A new context keeping its data in `dirs`, with the page origin's device id salt in place.
// Setting the salt up never stops the start: the engine then makes its own and the reason is
// printed. The caller owns the context.
WebKitWebContext* create_web_context(const WebDataDirs& dirs);

}  // namespace onvela::gtk
