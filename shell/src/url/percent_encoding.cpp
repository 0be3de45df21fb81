// Percent-encoding and -decoding (https://url.spec.whatwg.org/#percent-encoded-bytes).
#include "percent_encoding.hpp"

#include "shell/url.hpp"

namespace shell::url {

bool in_encode_set(char32_t code_point, EncodeSet set) {
  return code_point >= 0x80 || detail::ascii_set(set)[code_point];
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
// (percent-encode after encoding, with UTF-8, which never reports an encoding error)
std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string output;
  output.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (byte < 0x80) {
      ++i;
      if (space_as_plus && byte == ' ') {
        output += '+';
      } else if (detail::ascii_set(set)[byte]) {
        detail::append_percent_encoded_byte(output, byte);
      } else {
        output += static_cast<char>(byte);
      }
      continue;
    }
    // NOTE: the input should be a string of scalar values; an ill-formed UTF-8 sequence is
    // encoded as U+FFFD, as converting the bytes to a string first would have done.
    detail::append_utf8_percent_encoded(output, utf8::next_code_point(input, i), set);
  }
  return output;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  // 1. Let output be an empty byte sequence.
  std::string output;
  output.reserve(input.size());
  // 2. For each byte byte in input:
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char byte = input[i];
    // 1. If byte is not 0x25 (%), then append byte to output.
    // 2. Otherwise, if the next two bytes after byte are not both ASCII hex digits, append byte.
    if (byte != '%' || i + 2 >= input.size() || !detail::is_ascii_hex_digit(input[i + 1]) ||
        !detail::is_ascii_hex_digit(input[i + 2])) {
      output += byte;
      continue;
    }
    // 3. Otherwise: append the byte the two hex digits stand for, and skip them.
    output +=
        static_cast<char>(detail::hex_value(input[i + 1]) * 16 + detail::hex_value(input[i + 2]));
    i += 2;
  }
  // 3. Return output.
  return output;
}

}  // namespace shell::url
