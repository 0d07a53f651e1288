// Bodies stored as Brotli streams (embed_gen's default).
#include <brotli/decode.h>

#include "embedded/embedded.h"

namespace onvela {

bool decode_embedded(const EmbeddedFile& file, std::string& out) {
  // The decoder reads decoded as the room in out and overwrites it with the bytes written, so a
  // stream that ends short of decoded_size fails too.
  size_t decoded = file.decoded_size;
  const BrotliDecoderResult r = BrotliDecoderDecompress(file.body_size, file.body, &decoded,
                                                        reinterpret_cast<uint8_t*>(out.data()));
  return r == BROTLI_DECODER_RESULT_SUCCESS && decoded == file.decoded_size;
}

}  // namespace onvela
