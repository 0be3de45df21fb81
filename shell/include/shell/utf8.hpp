// UTF-8 encoding and decoding shared by the shell and the program.
//
// Decoding follows the Encoding Standard's UTF-8 decoder
// (https://encoding.spec.whatwg.org/#utf-8-decoder), the way a browser turns bytes into a string:
// overlong forms, encoded surrogates and values above U+10FFFF are ill-formed, and every maximal
// ill-formed subpart (a lead byte with the continuation bytes that still fit it, or a byte that
// fits nothing) becomes one U+FFFD. A byte that ends a subpart without fitting is not consumed:
// it starts the next step.
//
// The step functions are inline because the URL parser calls them per code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Step {
  char32_t code_point;  // the scalar value read, or U+FFFD for an ill-formed subpart
  bool well_formed;     // false when the step read an ill-formed subpart
};

// One step of the decoder at bytes[i] (i < bytes.size()): reads one scalar value or one maximal
// ill-formed subpart and advances i past it (always by at least one byte).
inline Step decode_step(std::string_view bytes, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return {lead, true};
  int needed = 0;
  char32_t cp = 0;
  // The range of the byte after the lead excludes overlong forms (E0, F0), surrogates (ED) and
  // values above U+10FFFF (F4); later bytes are any continuation byte.
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    cp = lead & 0x07;
  } else {
    return {kReplacement, false};
  }
  for (int k = 0; k < needed; ++k) {
    if (i >= bytes.size()) return {kReplacement, false};
    const unsigned char b = byte(i);
    if (b < lower || b > upper) return {kReplacement, false};  // b starts the next step
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return {cp, true};
}

// The code point decode_step reads (U+FFFD for an ill-formed subpart), advancing i.
inline char32_t next_code_point(std::string_view bytes, std::size_t& i) {
  return decode_step(bytes, i).code_point;
}

// Writes the UTF-8 encoding of a code point to bytes and returns its length (1 to 4). A surrogate
// or a value above U+10FFFF, which no decoder step gives, is written as U+FFFD.
inline std::size_t encode(char32_t c, char (&bytes)[4]) {
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | (c >> 18));
  bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Appends the UTF-8 encoding of a code point of two to four bytes (see encode). Out of line, so
// that the callers' loops, which mostly see ASCII, stay small.
void append_non_ascii(std::string& out, char32_t c);

// Appends the UTF-8 encoding of a code point (see encode).
inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    append_non_ascii(out, c);
  }
}

// Whether every step of decoding the bytes is well-formed.
bool is_valid(std::string_view bytes);

// The bytes with every maximal ill-formed subpart replaced by U+FFFD (the bytes as they are when
// they are valid).
std::string replace_invalid(std::string_view bytes);

// The code points of the bytes, as decoded (ill-formed subparts give U+FFFD).
std::u32string decode(std::string_view bytes);

// The length of well-formed UTF-8 `bytes` in UTF-16 code units, as script counts a string's
// length: one for each code point, two for one beyond U+FFFF.
inline std::size_t utf16_length(std::string_view bytes) {
  std::size_t length = 0;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c & 0xC0) != 0x80) ++length;  // a code point's first byte
    if (c >= 0xF0) ++length;           // of one beyond U+FFFF
  }
  return length;
}

}  // namespace shell::utf8
