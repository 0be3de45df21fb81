// Percent-encoding and -decoding (https://url.spec.whatwg.org/#percent-encoded-bytes).
#include "percent_encoding.hpp"

#include <array>

#include "shell/url.hpp"

namespace shell::url {
namespace detail {
namespace {

using AsciiSet = std::array<bool, 128>;

constexpr AsciiSet with(AsciiSet set, std::string_view extra) {
  for (char ch : extra) set[static_cast<unsigned char>(ch)] = true;
  return set;
}

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
// The C0 controls and everything above U+007E; non-ASCII code points are handled by the caller.
constexpr AsciiSet make_c0_control_set() {
  AsciiSet set{};
  for (int c = 0; c <= 0x1F; ++c) set[c] = true;
  set[0x7F] = true;
  return set;
}

constexpr AsciiSet kC0Control = make_c0_control_set();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
constexpr AsciiSet kFragment = with(kC0Control, " \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
constexpr AsciiSet kQuery = with(kC0Control, " \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
constexpr AsciiSet kSpecialQuery = with(kQuery, "'");
// https://url.spec.whatwg.org/#path-percent-encode-set
constexpr AsciiSet kPath = with(kQuery, "?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
constexpr AsciiSet kUserinfo = with(kPath, "/:;=@[\\]|");
// https://url.spec.whatwg.org/#component-percent-encode-set
constexpr AsciiSet kComponent = with(kUserinfo, "$%&+,");
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
constexpr AsciiSet kFormUrlencoded = with(kComponent, "!'()~");

constexpr const AsciiSet& ascii_set(EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return kC0Control;
    case EncodeSet::Fragment:
      return kFragment;
    case EncodeSet::Query:
      return kQuery;
    case EncodeSet::SpecialQuery:
      return kSpecialQuery;
    case EncodeSet::Path:
      return kPath;
    case EncodeSet::Userinfo:
      return kUserinfo;
    case EncodeSet::Component:
      return kComponent;
    case EncodeSet::FormUrlencoded:
      return kFormUrlencoded;
  }
  return kC0Control;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

// https://url.spec.whatwg.org/#percent-encode
void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  out += '%';
  out += kUpperHex[byte >> 4];
  out += kUpperHex[byte & 0xF];
}

bool in_ascii_set(unsigned char byte, EncodeSet set) { return ascii_set(set)[byte]; }

void append_utf8_percent_encoded(std::string& out, char32_t code_point, EncodeSet set) {
  if (code_point < 0x80) {
    if (ascii_set(set)[code_point]) {
      append_percent_encoded_byte(out, static_cast<unsigned char>(code_point));
    } else {
      out += static_cast<char>(code_point);
    }
    return;
  }
  // Every non-ASCII code point is in every set: each of its UTF-8 bytes is encoded.
  std::string bytes;
  append_utf8(bytes, code_point);
  for (char b : bytes) append_percent_encoded_byte(out, static_cast<unsigned char>(b));
}

}  // namespace detail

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
    detail::append_utf8_percent_encoded(output, detail::next_utf8(input, i), set);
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
