// PLACEHOLDER until src/store/*_win.cpp lands (cmake/windows.cmake drops it then): the store's file
// operations with std::filesystem (rename over the old file; no flush to disk) and %APPDATA%.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "store/files.h"

namespace onvela::files {
namespace fs = std::filesystem;
namespace {

// An unset variable falls back to the system's temp directory.
fs::path env_dir(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? fs::path(value) : fs::temp_directory_path();
}

constexpr std::string_view kTemp = ".tmp-";

}  // namespace

fs::path app_data_dir(std::string_view app_id) { return env_dir("APPDATA") / app_id; }

fs::path app_cache_dir(std::string_view app_id) { return env_dir("LOCALAPPDATA") / app_id; }

Result<std::optional<std::string>> read_file(const fs::path& file) {
  std::error_code ec;
  // A missing file is a success holding no value, so callers can tell it from an empty file and
  // from a read error.
  if (!fs::exists(file, ec)) return std::optional<std::string>{};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot read " + file.string()};
  return std::optional<std::string>{std::string(std::istreambuf_iterator<char>(in), {})};
}

int replace_file(const fs::path& file, std::string_view contents, FileMode) {
  // The temp file sits beside its target, so the rename stays on one volume: "a.json" is written
  // as "a.json.tmp-000000". remove_stale_temps() must build the same name.
  const fs::path temp = file.string() + std::string(kTemp) + "000000";
  {
    // The inner scope closes the stream before the rename, since Windows can refuse to rename a
    // file that is still open.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(contents.data(), static_cast<std::streamsize>(contents.size()))) return EIO;
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return EIO;
  }
  return 0;
}

Status write_file_atomically(const fs::path& file, std::string_view contents) {
  std::error_code ec;
  // A directory that already exists is no error here.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error{"cannot create " + file.parent_path().string() + ": " + ec.message()};
  if (replace_file(file, contents, FileMode::kOwnerOnly) != 0) {
    return Error{"cannot save " + file.string()};
  }
  return ok_status();
}

Result<fs::path> set_aside(const fs::path& file, const std::string& suffix) {
  fs::path target = file.string() + suffix;
  // A rename would replace an earlier copy, so a free name is sought first: with suffix ".bad",
  // "a.json.bad" is followed by "a.json.bad-2", then "a.json.bad-3".
  for (int n = 2; fs::exists(target); ++n)
    target = file.string() + suffix + "-" + std::to_string(n);
  std::error_code ec;
  fs::rename(file, target, ec);
  if (ec) return Error{"cannot set aside " + file.string() + ": " + ec.message()};
  return target;
}

void remove_stale_temps(const fs::path& file) {
  std::error_code ec;
  // Clears what a run that ended between write and rename left behind; having nothing to remove is
  // no error.
  fs::remove(file.string() + std::string(kTemp) + "000000", ec);
}

}  // namespace onvela::files
