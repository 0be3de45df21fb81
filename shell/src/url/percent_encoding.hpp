// Internal percent-encoding helpers of the URL parser: the percent-encode sets as tables for
// ASCII (every non-ASCII code point is in every set), and appending one code point encoded.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "code_points.hpp"
#include "shell/url.hpp"
#include "shell/utf8.hpp"

namespace shell::url::detail {

using AsciiSet = std::array<bool, 128>;

constexpr AsciiSet with(AsciiSet set, std::string_view extra) {
  for (char ch : extra) set[static_cast<unsigned char>(ch)] = true;
  return set;
}

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
// The C0 controls and everything above U+007E (of which U+007F is the one ASCII code point).
constexpr AsciiSet make_c0_control_set() {
  AsciiSet set{};
  for (int c = 0; c <= 0x1F; ++c) set[c] = true;
  set[0x7F] = true;
  return set;
}

inline constexpr AsciiSet kC0ControlSet = make_c0_control_set();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr AsciiSet kFragmentSet = with(kC0ControlSet, " \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr AsciiSet kQuerySet = with(kC0ControlSet, " \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr AsciiSet kSpecialQuerySet = with(kQuerySet, "'");
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr AsciiSet kPathSet = with(kQuerySet, "?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr AsciiSet kUserinfoSet = with(kPathSet, "/:;=@[\\]|");
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr AsciiSet kComponentSet = with(kUserinfoSet, "$%&+,");
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
inline constexpr AsciiSet kFormUrlencodedSet = with(kComponentSet, "!'()~");

constexpr const AsciiSet& ascii_set(EncodeSet set) {
  switch (set) {
    case EncodeSet::kC0Control:
      return kC0ControlSet;
    case EncodeSet::kFragment:
      return kFragmentSet;
    case EncodeSet::kQuery:
      return kQuerySet;
    case EncodeSet::kSpecialQuery:
      return kSpecialQuerySet;
    case EncodeSet::kPath:
      return kPathSet;
    case EncodeSet::kUserinfo:
      return kUserinfoSet;
    case EncodeSet::kComponent:
      return kComponentSet;
    case EncodeSet::kFormUrlencoded:
      return kFormUrlencodedSet;
  }
  return kC0ControlSet;
}

// https://url.spec.whatwg.org/#percent-encode
inline void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  constexpr char kUpperHex[] = "0123456789ABCDEF";
  const char encoded[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 0xF]};
  out.append(encoded, 3);
}

// Whether an ASCII byte is in the percent-encode set.
inline bool in_ascii_set(unsigned char byte, EncodeSet set) { return ascii_set(set)[byte]; }

// https://url.spec.whatwg.org/#utf-8-percent-encode
// Appends the code point, UTF-8 percent-encoded using the set.
inline void append_utf8_percent_encoded(std::string& out, char32_t code_point,
                                        const AsciiSet& set) {
  if (code_point < 0x80) {
    if (set[code_point]) {
      append_percent_encoded_byte(out, static_cast<unsigned char>(code_point));
    } else {
      out += static_cast<char>(code_point);
    }
    return;
  }
  // Every non-ASCII code point is in every set: each of its UTF-8 bytes is encoded.
  char bytes[4];
  const std::size_t length = utf8::encode(code_point, bytes);
  for (std::size_t k = 0; k < length; ++k) {
    append_percent_encoded_byte(out, static_cast<unsigned char>(bytes[k]));
  }
}

inline void append_utf8_percent_encoded(std::string& out, char32_t code_point, EncodeSet set) {
  append_utf8_percent_encoded(out, code_point, ascii_set(set));
}

}  // namespace shell::url::detail
