#include "unicode.hpp"

#include <unicode/uchar.h>

namespace shell::urlpattern::detail {

std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (WHATWG Encoding's UTF-8 decoder), so that
    // overlong forms, surrogates and values above U+10FFFF are rejected.
    size_t length = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lower = 0xA0;
      if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lower = 0x90;
      if (b0 == 0xF4) upper = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t consumed = 1;
    bool ok = true;
    for (; consumed < length; ++consumed) {
      if (i + consumed >= n) {
        ok = false;
        break;
      }
      const unsigned char b = static_cast<unsigned char>(s[i + consumed]);
      const unsigned char lo = consumed == 1 ? lower : 0x80;
      const unsigned char hi = consumed == 1 ? upper : 0xBF;
      if (b < lo || b > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      // The maximal valid prefix is replaced by one U+FFFD; the offending byte starts anew.
      out.push_back(0xFFFD);
      i += consumed;
      continue;
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

// https://tc39.es/ecma262/#prod-IdentifierStart
bool is_identifier_start(char32_t c) {
  if (c == U'$' || c == U'_') return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
}

// https://tc39.es/ecma262/#prod-IdentifierPart
bool is_identifier_part(char32_t c) {
  if (c == U'$' || c == 0x200C || c == 0x200D) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

// https://tc39.es/ecma262/#sec-runtime-semantics-canonicalize-ch (Unicode mode: simple case
// folding from CaseFolding.txt).
char32_t fold_case(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace shell::urlpattern::detail
