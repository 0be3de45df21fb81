// Internal percent-encoding helpers of the URL parser: the percent-encode sets as tables over
// bytes, and appending a run of UTF-8 percent-encoded at once.
//
// Every non-ASCII code point is in every set, and UTF-8 percent-encoding a code point encodes
// each byte of its UTF-8 form; so for well-formed UTF-8, encoding byte by byte with every byte
// from 0x80 up in the set gives the same as encoding code point by code point. The parser only
// hands these functions well-formed UTF-8.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "code_points.hpp"
#include "shell/url.hpp"

namespace shell::url::detail {

using ByteSet = std::array<bool, 256>;

constexpr ByteSet with(ByteSet set, std::string_view extra) {
  for (char ch : extra) set[static_cast<unsigned char>(ch)] = true;
  return set;
}

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
// The C0 controls and everything above U+007E: U+007F and every byte of a non-ASCII code point.
constexpr ByteSet make_c0_control_set() {
  ByteSet set{};
  for (int c = 0; c <= 0x1F; ++c) set[c] = true;
  for (int c = 0x7F; c <= 0xFF; ++c) set[c] = true;
  return set;
}

inline constexpr ByteSet kC0ControlSet = make_c0_control_set();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr ByteSet kFragmentSet = with(kC0ControlSet, " \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr ByteSet kQuerySet = with(kC0ControlSet, " \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr ByteSet kSpecialQuerySet = with(kQuerySet, "'");
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr ByteSet kPathSet = with(kQuerySet, "?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr ByteSet kUserinfoSet = with(kPathSet, "/:;=@[\\]|");
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr ByteSet kComponentSet = with(kUserinfoSet, "$%&+,");
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
inline constexpr ByteSet kFormUrlencodedSet = with(kComponentSet, "!'()~");

constexpr const ByteSet& byte_set(EncodeSet set) {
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

// https://url.spec.whatwg.org/#utf-8-percent-encode, for every code point of well-formed UTF-8:
// appends the bytes to out, each byte in the set percent-encoded. The runs between bytes in the
// set are appended whole.
inline void append_percent_encoded(std::string& out, std::string_view bytes, const ByteSet& set) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    const char* run = p;
    while (p != end && !set[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    while (p != end && set[static_cast<unsigned char>(*p)]) {
      append_percent_encoded_byte(out, static_cast<unsigned char>(*p));
      ++p;
    }
  }
}

}  // namespace shell::url::detail
