#include "shell/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SHELL_BASE64_AVX2 1
#endif

namespace shell {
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
                        d = kClasses[in[i + 3]], e = kClasses[in[i + 4]], f = kClasses[in[i + 5]],
                        g = kClasses[in[i + 6]], h = kClasses[in[i + 7]];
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

#ifdef SHELL_BASE64_AVX2
// 32 symbols into 24 bytes, packed into the low end of `packed`; false when a byte of the 32 is
// not a symbol (`packed` is then of no use). Each byte is classified by two nibble lookups (a
// byte is a symbol exactly when the bit sets of its low and high nibble do not meet), mapped to
// its value by an offset chosen by its high nibble ("/" has its own), and four 6-bit values are
// packed into 3 bytes by two multiply-adds and a shuffle.
__attribute__((target("avx2"))) inline bool decode32_avx2(const unsigned char* from,
                                                          __m256i& packed) {
  const __m256i low_nibble_sets =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i high_nibble_sets =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // Offsets by high nibble; index 1 is taken by "/" (its nibble 2 minus the -1 of its match).
  const __m256i offsets =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  // 0x2F keeps the nibble and clears bit 7, which would make the byte lookup answer zero.
  const __m256i nibble_mask = _mm256_set1_epi8(0x2F);
  const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
  const __m256i gather_bytes =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                       9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather_lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);

  const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble_mask);
  const __m256i low = _mm256_and_si256(text, nibble_mask);
  const __m256i low_sets = _mm256_shuffle_epi8(low_nibble_sets, low);
  const __m256i high_sets = _mm256_shuffle_epi8(high_nibble_sets, high);
  const __m256i is_slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
  const __m256i offset = _mm256_shuffle_epi8(offsets, _mm256_add_epi8(is_slash, high));
  const __m256i values = _mm256_add_epi8(text, offset);
  const __m256i pairs = _mm256_maddubs_epi16(values, pack_pairs);
  const __m256i quads = _mm256_madd_epi16(pairs, pack_quads);
  packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, gather_bytes), gather_lanes);
  return _mm256_testz_si256(low_sets, high_sets) != 0;
}

// 32 symbols at a time into 24 bytes, while all 32 are symbols and the output has room for a
// full 32-byte store; 128 at a time where it can, so that the work of four blocks interleaves.
__attribute__((target("avx2"))) std::size_t decode_clean_blocks_avx2(const unsigned char* in,
                                                                     std::size_t length,
                                                                     unsigned char*& out,
                                                                     unsigned char* out_end) {
  std::size_t i = 0;
  // The fourth store ends 8 bytes past the 96 decoded.
  while (i + 128 <= length && out_end - out >= 104) {
    __m256i a, b, c, d;
    const bool clean_a = decode32_avx2(in + i, a);
    const bool clean_b = decode32_avx2(in + i + 32, b);
    const bool clean_c = decode32_avx2(in + i + 64, c);
    const bool clean_d = decode32_avx2(in + i + 96, d);
    if (!(clean_a && clean_b && clean_c && clean_d)) break;  // the single steps below find where
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 48), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 72), d);
    out += 96;
    i += 128;
  }
  while (i + 32 <= length && out_end - out >= 32) {
    __m256i packed;
    if (!decode32_avx2(in + i, packed)) break;  // not all symbols: the caller goes on
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    out += 24;
    i += 32;
  }
  return i;
}

bool have_avx2() {
  // Asked once, on first use (after every static constructor, the feature probe's included).
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}
#endif

// Decodes whole clean groups at the start of `in`, the widest way the machine offers.
inline std::size_t decode_clean(const unsigned char* in, std::size_t length, unsigned char*& out,
                                unsigned char* out_end) {
  std::size_t done = 0;
#ifdef SHELL_BASE64_AVX2
  if (have_avx2()) done = decode_clean_blocks_avx2(in, length, out, out_end);
#else
  (void)out_end;
#endif
  return done + decode_clean_groups(in + done, length - done, out);
}

}  // namespace

std::optional<ByteBuffer> decode_base64(std::string_view text) {
  ByteBuffer buffer;
  if (!decode_base64_into(text, buffer)) return std::nullopt;
  return buffer;
}

bool decode_base64_into(std::string_view text, ByteBuffer& buffer) {
  buffer.reserve(text.size() / 4 * 3 + 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = text.size();
  unsigned char* out = buffer.data();
  unsigned char* const out_end = out + buffer.capacity();

  // The bit accumulator: `pending` bits (0, 2, 4 or 6) wait in the low end of `bits`. With none
  // pending the input is at a group boundary and clean groups take the fast path.
  std::uint32_t bits = 0;
  unsigned pending = 0;
  std::size_t i = 0;
  while (i < length) {
    if (pending == 0) {
      i += decode_clean(in + i, length - i, out, out_end);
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
      return false;
    }
  }
  buffer.set_size(static_cast<std::size_t>(out - buffer.data()));
  return true;
}

Base64Blocks::Step Base64Blocks::next(unsigned char* out, std::size_t room, std::size_t& written) {
  const auto* in = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t length = text_.size();
  unsigned char* const start = out;
  unsigned char* const out_end = out + room;
  Step step = Step::kEnd;
  while (at_ < length) {
    // Every symbol emits at most one byte, so with room left the next one always fits.
    if (out == out_end) {
      step = Step::kFull;
      break;
    }
    if (pending_ == 0) {
      // Whole groups while they fit: four symbols make three bytes.
      const std::size_t fit = static_cast<std::size_t>(out_end - out) / 3 * 4;
      at_ += decode_clean(in + at_, std::min(length - at_, fit), out, out_end);
      if (at_ >= length) break;
      if (out == out_end) continue;
    }
    const std::uint8_t value = kClasses[in[at_]];
    if (value < 64) {
      ++at_;
      bits_ = (bits_ << 6 | value) & 0xFFF;
      pending_ += 6;
      if (pending_ >= 8) {
        pending_ -= 8;
        *out++ = static_cast<unsigned char>(bits_ >> pending_);
      }
    } else if (value == kSkip) {
      ++at_;
    } else if (value == kEnd) {
      at_ = length;  // what follows the first "=" is never read
    } else {
      bad_ = true;
      step = Step::kBad;
      break;
    }
  }
  written = static_cast<std::size_t>(out - start);
  return step;
}

bool Base64Blocks::rest_is_valid() const { return !bad_ && is_lenient_base64(text_.substr(at_)); }

bool is_lenient_base64(std::string_view text) {
  for (const char c : text) {
    const std::uint8_t value = kClasses[static_cast<unsigned char>(c)];
    if (value == kEnd) return true;
    if (value == kBad) return false;
  }
  return true;
}

std::optional<ByteBuffer> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = text.size() - padding;  // the symbols before the padding
  ByteBuffer buffer(text.size() / 4 * 3 + 3);
  unsigned char* out = buffer.data();
  const std::size_t done = decode_clean(in, length, out, out + buffer.capacity());

  // What is left is the final partial group the padding stands for: 2 symbols before "==",
  // 3 before "=", none without padding. Anything else holds a character outside the alphabet.
  const std::size_t rest = length - done;
  if (rest != (padding == 0 ? 0 : 4 - padding)) return std::nullopt;
  std::uint32_t bits = 0;
  for (std::size_t i = done; i < length; ++i) {
    const std::uint8_t value = kClasses[in[i]];
    if (value >= 64) return std::nullopt;
    bits = bits << 6 | value;
  }
  if (rest == 2) {  // 12 bits: one byte, the low 4 bits must be zero
    if (bits & 0xF) return std::nullopt;
    *out++ = static_cast<unsigned char>(bits >> 4);
  } else if (rest == 3) {  // 18 bits: two bytes, the low 2 bits must be zero
    if (bits & 0x3) return std::nullopt;
    *out++ = static_cast<unsigned char>(bits >> 10);
    *out++ = static_cast<unsigned char>(bits >> 2);
  }
  buffer.set_size(static_cast<std::size_t>(out - buffer.data()));
  return buffer;
}

}  // namespace shell
