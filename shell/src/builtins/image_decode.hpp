// Internal: decoding an encoded image into RGBA pixels, and reading an image file, for the
// built-in interface `image`. Both run on a worker thread; no display needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/call_error.hpp"

namespace shell::detail {

inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{64} << 20;
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{64} << 20;

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 4 bytes a pixel (R, G, B, A, alpha not premultiplied), rows top to bottom, no padding.
  std::string rgba;
};

// Decodes PNG, JPEG, GIF (its first frame), BMP, ICO and WebP, as far as the system's image
// loaders have them. An image whose header claims more than kMaxImageSide pixels on a side or
// kMaxImagePixels in all is refused before its pixels are allocated: "image too large: W×H"
// (too large). Bytes that are no image the loaders read fail with the decoder's text (invalid
// arguments); a loader that cannot be made is an internal error.
CallResult<DecodedImage> decode_image(std::string_view encoded);

// The bytes of the regular file `path`, at most kMaxImageFileBytes (beyond: too large). The path
// is looked at before anything is opened, without following a final symbolic link, and only a
// regular file is ever opened: a device or a FIFO never is. No such file is not found; a
// symbolic link, a file that is not regular or one the user may not read is refused.
CallResult<std::string> read_image_file(const std::string& path);

}  // namespace shell::detail
