#pragma once
// The salt the web engine hashes media deviceIds with, kept for the page's origin across starts.
//
// WebKitGTK keeps one salt per origin in a file named after the salt. Its generator writes the salt
// as hex without leading zeros, so some salts are shorter than the 48 characters its
// loader accepts: that salt is skipped at the next start, a new one is made, and every deviceId the
// page stored (the chosen camera, microphone and speaker) stops matching. The host puts a
// full-length salt in place before the engine starts, so the engine loads it and makes none.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace onvela::gtk {

// The engine's salt folder below a website data directory (its storage format 1).
std::filesystem::path device_salt_dir(const std::filesystem::path& base_data_dir);

// Makes sure `dir` holds a salt the engine loads for `origin` (the engine's identifier of an
// origin, e.g. "onvela_app_0") and answers it. In order: a loadable salt already there; one whose
// file the engine left empty (it rewrites the file in place at every use), written out again; one
// taken over from a `former` salt folder; a new one.
Result<std::string> keep_device_salt(const std::filesystem::path& dir, std::string_view origin,
                                     std::span<const std::filesystem::path> former);

// One salt file's contents as the engine writes them: a GVariant a{sv} of the two origins and the
// time of last use in seconds.
std::string encode_salt_record(std::string_view origin, double last_used);

// The origin a salt file is for, when the engine would load it: both origins the same, a time set.
std::optional<std::string> salt_record_origin(std::string_view contents);

}  // namespace onvela::gtk
