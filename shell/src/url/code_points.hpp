// Code point classes shared by the URL parser's parts (UTF-8 itself is shell/utf8.hpp).
// https://infra.spec.whatwg.org/#code-points
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell::url {
struct Host;
}  // namespace shell::url

namespace shell::url::detail {

// https://url.spec.whatwg.org/#concept-host-serializer, appending to output.
void append_serialized_host(std::string& output, const Host& host);

// https://url.spec.whatwg.org/#concept-host-parser, into host (a new Host): returns nullptr on
// success, or the reason of the failure (host is then left in an unspecified state). The input
// is well-formed UTF-8, as the parser holds it; unlike parse_host, it is read where it is.
const char* parse_host_into(std::string_view input, bool is_opaque, Host& host);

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

// The forbidden host code points as a table over ASCII bytes, for the loop over a whole host.
constexpr std::array<bool, 128> make_forbidden_host_table() {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = is_forbidden_host_code_point(c);
  return table;
}

inline constexpr std::array<bool, 128> kForbiddenHostTable = make_forbidden_host_table();

}  // namespace shell::url::detail
