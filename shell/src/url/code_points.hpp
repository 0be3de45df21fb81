// Code point classes shared by the URL parser's parts (UTF-8 itself is shell/utf8.hpp).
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

// The number of code points of well-formed UTF-8 (the parser's buffer, which it encodes itself):
// every byte that is not a continuation byte starts one.
inline std::size_t count_code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (char ch : utf8) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace shell::url::detail
