// The per-user folders on Windows: roaming application data for what the user keeps, local
// application data for what may be lost.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Defines the folder ids here (selectany), so linking needs no uuid library.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "store/files.h"

namespace onvela::files {
namespace {

// The known folder; the environment variable as a fallback where the shell cannot answer.
std::filesystem::path known_folder(REFKNOWNFOLDERID id, const wchar_t* variable) {
  std::filesystem::path folder;
  wchar_t* path = nullptr;
  if (SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path) == S_OK) folder = path;
  CoTaskMemFree(path);
  if (folder.empty()) {
    if (const wchar_t* value = _wgetenv(variable); value != nullptr) folder = value;
  }
  return folder;
}

}  // namespace

std::filesystem::path app_data_dir(std::string_view app_id) {
  return known_folder(FOLDERID_RoamingAppData, L"APPDATA") / std::filesystem::u8path(app_id);
}

std::filesystem::path app_cache_dir(std::string_view app_id) {
  return known_folder(FOLDERID_LocalAppData, L"LOCALAPPDATA") / std::filesystem::u8path(app_id);
}

}  // namespace onvela::files
