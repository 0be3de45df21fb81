// Code point classes and UTF-8 conversion shared by the URL parser's parts.
// https://infra.spec.whatwg.org/#code-points
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell::url {
struct Host;
}  // namespace shell::url

namespace shell::url::detail {

// https://url.spec.whatwg.org/#concept-host-serializer, appending to output.
void append_serialized_host(std::string& output, const Host& host);

// Stands for the standard's EOF code point: one past the end of the input.
inline constexpr char32_t kEof = 0xFFFFFFFF;
inline constexpr char32_t kReplacement = 0xFFFD;

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper_alpha(char32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower_alpha(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(char32_t c) {
  return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c);
}
constexpr bool is_ascii_alphanumeric(char32_t c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr bool is_c0_control(char32_t c) { return c <= 0x1F; }
constexpr bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
constexpr bool is_ascii_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }
constexpr char32_t ascii_lowercase(char32_t c) { return is_ascii_upper_alpha(c) ? c + 0x20 : c; }
constexpr int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return static_cast<int>(c - 'a' + 10);
}

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || is_c0_control(c) || c == '%' || c == 0x7F;
}

// Appends the UTF-8 encoding of a scalar value of two or more bytes.
inline void append_utf8_multibyte(std::string& out, char32_t c) {
  char bytes[4];
  std::size_t n;
  if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

// Appends the UTF-8 encoding of a scalar value.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    append_utf8_multibyte(out, c);
  }
}

// Decodes the code point starting at bytes[i] and advances i past it, following the Encoding
// Standard's UTF-8 decoder (https://encoding.spec.whatwg.org/#utf-8-decoder): every maximal
// ill-formed subsequence becomes one U+FFFD, and surrogates and overlong forms are ill-formed.
inline char32_t next_utf8(std::string_view bytes, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  int needed = 0;
  char32_t cp = 0;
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
    return kReplacement;
  }
  for (int k = 0; k < needed; ++k) {
    if (i >= bytes.size()) return kReplacement;
    const unsigned char b = byte(i);
    if (b < lower || b > upper) return kReplacement;  // not consumed: it starts the next one
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// Whether the bytes are well-formed UTF-8 (so that they can be used as they are).
inline bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (next_utf8(bytes, i) == kReplacement) {
      // U+FFFD itself is fine when it was written as EF BF BD.
      if (i - start != 3 || bytes.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

inline std::size_t count_code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (char ch : utf8) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace shell::url::detail
