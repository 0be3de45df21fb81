#include "shell/assets.hpp"

#include <brotli/decode.h>

namespace shell {

const Asset* AssetTable::find(std::string_view path) const {
  for (const Asset& asset : assets_)
    if (asset.path == path) return &asset;
  return nullptr;
}

Result<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t decoded = asset.size;
  // One call: the recorded size is the exact output length, so a larger stream fails here
  // instead of growing the buffer.
  BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.compressed.size(), reinterpret_cast<const std::uint8_t*>(asset.compressed.data()),
      &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
    return fail("embedded asset " + std::string(asset.path) + " is corrupt");
  return out;
}

}  // namespace shell
