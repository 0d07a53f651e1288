/*
 * Finds embedded files by binary search and decodes them into an Asset; the table must be sorted
 * by path.
 */
#include "embedded/embedded.h"

#include <algorithm>

namespace onvela {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const auto it =
      std::lower_bound(table.begin(), table.end(), path,
                       [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound stops at the first path not less than the wanted one, which may be a different
  // file.
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

Result<Asset> read_embedded(std::span<const EmbeddedFile> table, std::string_view path) {
  const EmbeddedFile* file = find_embedded(table, path);
  if (file == nullptr) return Error{"no embedded file " + std::string(path)};
  // The body gets its full decoded size before decoding.
  Asset asset{std::string(file->decoded_size, '\0'), file->mime};
  if (!decode_embedded(*file, asset.body)) {
    return Error{"embedded file " + std::string(file->path) + " is damaged"};
  }
  return asset;
}

}  // namespace onvela
