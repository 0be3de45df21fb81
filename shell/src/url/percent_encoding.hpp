// Internal percent-encoding helpers of the URL parser.
#pragma once

#include <string>

#include "code_points.hpp"
#include "shell/url.hpp"

namespace shell::url::detail {

// https://url.spec.whatwg.org/#percent-encode
void append_percent_encoded_byte(std::string& out, unsigned char byte);

// Whether an ASCII byte is in the percent-encode set.
bool in_ascii_set(unsigned char byte, EncodeSet set);

// https://url.spec.whatwg.org/#utf-8-percent-encode
// Appends the code point, UTF-8 percent-encoded using the set.
void append_utf8_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

}  // namespace shell::url::detail
