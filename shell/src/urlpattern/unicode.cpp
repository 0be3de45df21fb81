/*
 * Encodes code points as UTF-8, and classifies or folds single code points through ICU; no state
 * is shared.
 */
#include "unicode.hpp"

#include <unicode/uchar.h>

#include "shell/utf8.hpp"

namespace shell::urlpattern::detail {

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  // One byte per code point is the minimum; non-ASCII text grows past it.
  out.reserve(code_points.size());
  for (char32_t c : code_points) utf8::append(out, c);
  return out;
}

// https://tc39.es/ecma262/#prod-IdentifierStart
bool is_identifier_start(char32_t c) {
  if (c == U'$' || c == U'_') return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
}

// https://tc39.es/ecma262/#prod-IdentifierPart
bool is_identifier_part(char32_t c) {
  // "_" needs no test here because ID_Continue contains it, unlike ID_Start.
  if (c == U'$' || c == 0x200C || c == 0x200D) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

// https://tc39.es/ecma262/#sec-runtime-semantics-canonicalize-ch (Unicode mode: simple case
// folding from CaseFolding.txt).
char32_t fold_case(char32_t c) {
  // Simple folding maps one to one: U+212A becomes "k", but U+00DF stays itself, not "ss".
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace shell::urlpattern::detail
