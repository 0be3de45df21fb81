#include "update/path_text.hpp"

namespace vimel {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (which excludes
    // overlong forms, surrogates and values above U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      text += kReplacement;
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; a sequence cut short is one maximal subpart and
    // becomes a single replacement.
    std::size_t taken = 1;
    while (taken < length && i + taken < n) {
      const unsigned char c = s[i + taken];
      const bool fits = taken == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (taken == length) {
      text.append(bytes.substr(i, length));
    } else {
      text += kReplacement;
    }
    i += taken;
  }
  return text;
}

}  // namespace vimel
