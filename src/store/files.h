#pragma once
// The few file operations the store facility (and the login item) need, with the durability they
// promise.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace onvela::files {

// The per-user application data directory, e.g. ~/.local/share/app.onvela.app.
std::filesystem::path app_data_dir(std::string_view app_id);

// The per-user cache directory of the application, e.g. ~/.cache/app.onvela.app: what may be lost.
std::filesystem::path app_cache_dir(std::string_view app_id);

// The whole file, or nullopt when it does not exist; any other failure is an error.
Result<std::optional<std::string>> read_file(const std::filesystem::path& file);

enum class FileMode { kOwnerOnly, kReadableByAll };

// Writes a temp file next to `file`, flushes it to disk and renames it over `file`, so a crash
// leaves either the old or the new contents, never a torn file. The folder must exist. Answers 0,
// or the errno of the step that failed (nothing changed then).
int replace_file(const std::filesystem::path& file, std::string_view contents, FileMode mode);

// replace_file for the app's own data (owner only), creating missing directories; the error text
// names the file.
Status write_file_atomically(const std::filesystem::path& file, std::string_view contents);

// Renames `file` to `file` + suffix (plus -2, -3, ... when taken); answers the name used.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file,
                                        const std::string& suffix);

// Removes temp files that an interrupted save of `file` left behind.
void remove_stale_temps(const std::filesystem::path& file);

}  // namespace onvela::files
