#include "update/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace vimel {
namespace {

// Class of every byte: 0..63 a symbol's value; the other entries all have bit 6 or bit 7 set,
// so an OR over a group of lookups is below 64 exactly when every byte of it is a symbol.
constexpr std::uint8_t kSkip = 0x40;  // tab, line feed, carriage return, space
constexpr std::uint8_t kEnd = 0x80;   // "=": the text ends here
constexpr std::uint8_t kBad = 0xC0;   // anything else

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> classes{};
  for (auto& c : classes) c = kBad;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) classes[static_cast<unsigned char>(alphabet[i])] = i;
  classes['\t'] = classes['\n'] = classes['\r'] = classes[' '] = kSkip;
  classes['='] = kEnd;
  return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

// Decodes whole groups of four symbols from `in` while they are clean; answers how many input
// bytes were consumed (a multiple of 4) and advances `out`.
inline std::size_t decode_clean_groups(const unsigned char* in, std::size_t length,
                                       unsigned char*& out) {
  std::size_t i = 0;
  // Two groups per step: 8 symbols into 6 bytes.
  while (i + 8 <= length) {
    const std::uint32_t a = kClasses[in[i]], b = kClasses[in[i + 1]], c = kClasses[in[i + 2]],
                        d = kClasses[in[i + 3]], e = kClasses[in[i + 4]],
                        f = kClasses[in[i + 5]], g = kClasses[in[i + 6]],
                        h = kClasses[in[i + 7]];
    if ((a | b | c | d | e | f | g | h) >= 64) break;
    const std::uint32_t first = a << 18 | b << 12 | c << 6 | d;
    const std::uint32_t second = e << 18 | f << 12 | g << 6 | h;
    out[0] = static_cast<unsigned char>(first >> 16);
    out[1] = static_cast<unsigned char>(first >> 8);
    out[2] = static_cast<unsigned char>(first);
    out[3] = static_cast<unsigned char>(second >> 16);
    out[4] = static_cast<unsigned char>(second >> 8);
    out[5] = static_cast<unsigned char>(second);
    out += 6;
    i += 8;
  }
  while (i + 4 <= length) {
    const std::uint32_t a = kClasses[in[i]], b = kClasses[in[i + 1]], c = kClasses[in[i + 2]],
                        d = kClasses[in[i + 3]];
    if ((a | b | c | d) >= 64) break;
    const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<unsigned char>(group >> 16);
    out[1] = static_cast<unsigned char>(group >> 8);
    out[2] = static_cast<unsigned char>(group);
    out += 3;
    i += 4;
  }
  return i;
}

}  // namespace

std::optional<ByteBuffer> decode_base64(std::string_view text) {
  ByteBuffer buffer(text.size() / 4 * 3 + 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = text.size();
  unsigned char* out = buffer.data();

  // The bit accumulator: `pending` bits (0, 2, 4 or 6) wait in the low end of `bits`. With none
  // pending the input is at a group boundary and clean groups take the fast path.
  std::uint32_t bits = 0;
  unsigned pending = 0;
  std::size_t i = 0;
  while (i < length) {
    if (pending == 0) {
      i += decode_clean_groups(in + i, length - i, out);
      if (i >= length) break;
    }
    const std::uint8_t value = kClasses[in[i++]];
    if (value < 64) {
      bits = (bits << 6 | value) & 0xFFF;
      pending += 6;
      if (pending >= 8) {
        pending -= 8;
        *out++ = static_cast<unsigned char>(bits >> pending);
      }
    } else if (value == kSkip) {
      continue;
    } else if (value == kEnd) {
      break;
    } else {
      return std::nullopt;
    }
  }
  buffer.set_size(static_cast<std::size_t>(out - buffer.data()));
  return buffer;
}

}  // namespace vimel
