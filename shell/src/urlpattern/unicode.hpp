// Code-point helpers for the pattern code: the pattern syntax counts positions in code points and
// the matcher walks code points, while the rest of the shell passes UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "shell/utf8.hpp"

namespace shell::urlpattern::detail {

// Decodes UTF-8; every maximal ill-formed subpart becomes one U+FFFD, as a browser converts bytes
// to a string.
inline std::u32string to_code_points(std::string_view text) { return utf8::decode(text); }

// Encodes code points as UTF-8 (surrogates, which cannot occur after decoding, become U+FFFD).
std::string to_utf8(std::u32string_view code_points);

// ECMAScript IdentifierStart / IdentifierPart, the code points allowed in a group name.
bool is_identifier_start(char32_t code_point);
bool is_identifier_part(char32_t code_point);

// ECMAScript Canonicalize() for a case-insensitive Unicode regular expression (simple case
// folding).
char32_t fold_case(char32_t code_point);

// The code points that "." does not match in an ECMAScript regular expression without the s flag.
inline bool is_line_terminator(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

}  // namespace shell::urlpattern::detail
