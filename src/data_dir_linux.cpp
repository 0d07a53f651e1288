#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "files.h"

namespace onvela::files {

// The XDG base directory rules: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::filesystem::path app_data_dir(std::string_view app_id) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / app_id;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : "/";
  }
  return std::filesystem::path(home) / ".local" / "share" / app_id;
}

}  // namespace onvela::files
