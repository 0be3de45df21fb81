// Punycode (RFC 3492, https://www.rfc-editor.org/rfc/rfc3492), the encoding of IDNA's "xn--"
// labels.
#pragma once

#include <string>
#include <string_view>

namespace shell::url::detail {

// Appends the Punycode encoding of the code points (without the "xn--" prefix). Fails, appending
// nothing, where a delta would exceed 2^31 - 1 (the overflow of RFC 3492 section 6.4 for a 32-bit
// signed integer); that takes a label of thousands of code points.
bool punycode_encode(std::u32string_view input, std::string& output);

// Decodes a Punycode string (without the "xn--" prefix) into output. Fails on a code point that is
// not basic before the last delimiter, on a character that is no digit, on a truncated number,
// on overflow past 2^31 - 1, and where a decoded value is a surrogate or above U+10FFFF.
bool punycode_decode(std::string_view input, std::u32string& output);

}  // namespace shell::url::detail
