// Bodies stored as they are (embed_gen --stored): the Windows build has no Brotli decoder library.
#include <cstring>

#include "embedded/embedded.h"

namespace onvela {

bool decode_embedded(const EmbeddedFile& file, std::string& out) {
  if (file.body_size != file.decoded_size || out.size() != file.decoded_size) return false;
  if (file.body_size != 0) std::memcpy(out.data(), file.body, file.body_size);
  return true;
}

}  // namespace onvela
