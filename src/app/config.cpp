/*
 * Builds the start-up configuration around the embedded files, failing early when the window's
 * page cannot be read from them.
 */
#include "app/config.h"

#include <string>

namespace onvela {

Result<AppConfig> build_config(std::span<const EmbeddedFile> files) {
  AppConfig config;
  config.files = files;
  const std::string entry = "/" + std::string(config.window.page);
  auto page = read_embedded(files, entry);
  if (!page) return Error{"the embedded page cannot be served: " + page.error()};
  return config;
}

}  // namespace onvela
