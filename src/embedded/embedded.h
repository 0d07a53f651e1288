#pragma once
// The page's files, compiled into the executable as Brotli bodies by tools/embed_gen.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace onvela {

struct EmbeddedFile {
  std::string_view path;  // request path from the page root, e.g. "/index.html"
  const unsigned char* body;
  std::size_t body_size;
  std::size_t decoded_size;  // the Brotli decoder needs the exact size up front
  std::string_view mime;
};

// The generated table of the built page, sorted by path.
std::span<const EmbeddedFile> embedded_page_files();

struct Asset {
  std::string body;
  std::string_view mime;
};

// The entry serving a request path ("/" means the page document); nullptr when none does.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view path);

// Decodes one body into `out`, already sized to decoded_size; false when the body is damaged.
// embedded_brotli.cpp decompresses; embedded_stored.cpp copies (builds without a Brotli decoder,
// whose tables embed_gen --stored writes).
bool decode_embedded(const EmbeddedFile& file, std::string& out);

// Finds and decompresses one file; an unknown path or a damaged body is an error.
Result<Asset> read_embedded(std::span<const EmbeddedFile> table, std::string_view path);

}  // namespace onvela
