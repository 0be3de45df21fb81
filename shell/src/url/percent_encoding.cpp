// Percent-encoding and -decoding (https://url.spec.whatwg.org/#percent-encoded-bytes).
#include "percent_encoding.hpp"

#include "shell/url.hpp"
#include "shell/utf8.hpp"

namespace shell::url {

bool in_encode_set(char32_t code_point, EncodeSet set) {
  return code_point >= 0x80 || detail::byte_set(set)[code_point];
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
// (percent-encode after encoding, with UTF-8, which never reports an encoding error)
std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  // NOTE: the input should be a string of scalar values; an ill-formed UTF-8 sequence is
  // encoded as U+FFFD, as converting the bytes to a string first would have done.
  std::string repaired;
  if (!utf8::is_valid(input)) {
    repaired = utf8::replace_invalid(input);
    input = repaired;
  }
  std::string output;
  output.reserve(input.size());
  if (!space_as_plus) {
    detail::append_percent_encoded(output, input, detail::byte_set(set));
    return output;
  }
  // With spaceAsPlus, each space becomes "+" and the runs between spaces are encoded as usual.
  std::size_t start = 0;
  while (true) {
    const std::size_t space = input.find(' ', start);
    detail::append_percent_encoded(output, input.substr(start, space - start),
                                   detail::byte_set(set));
    if (space == std::string_view::npos) break;
    output += '+';
    start = space + 1;
  }
  return output;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  // 1. Let output be an empty byte sequence.
  std::string output;
  output.reserve(input.size());
  // 2. For each byte byte in input (the runs without "%" are appended whole):
  std::size_t i = 0;
  while (i < input.size()) {
    const std::size_t percent = input.find('%', i);
    output.append(input.substr(i, percent - i));
    if (percent == std::string_view::npos) break;
    i = percent;
    // 1. If byte is not 0x25 (%), then append byte to output.
    // 2. Otherwise, if the next two bytes after byte are not both ASCII hex digits, append byte.
    if (i + 2 >= input.size() || !detail::is_ascii_hex_digit(input[i + 1]) ||
        !detail::is_ascii_hex_digit(input[i + 2])) {
      output += '%';
      ++i;
      continue;
    }
    // 3. Otherwise: append the byte the two hex digits stand for, and skip them.
    output +=
        static_cast<char>(detail::hex_value(input[i + 1]) * 16 + detail::hex_value(input[i + 2]));
    i += 3;
  }
  // 3. Return output.
  return output;
}

}  // namespace shell::url
