#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "store/files.h"

namespace onvela::files {
namespace {

// The XDG base directory rules: the variable when it holds an absolute path, else HOME's default.
std::filesystem::path xdg_dir(const char* variable, const char* home_default) {
  const char* xdg = std::getenv(variable);
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : "/";
  }
  return std::filesystem::path(home) / home_default;
}

}  // namespace

std::filesystem::path app_data_dir(std::string_view app_id) {
  return xdg_dir("XDG_DATA_HOME", ".local/share") / app_id;
}

std::filesystem::path app_cache_dir(std::string_view app_id) {
  return xdg_dir("XDG_CACHE_HOME", ".cache") / app_id;
}

}  // namespace onvela::files
