// UTS #46 processing and ToASCII (https://www.unicode.org/reports/tr46/#Processing), with the
// options the URL Standard uses (see uts46.hpp). Every error ends the processing: ToASCII fails
// on any recorded error, so continuing would change nothing.
#include "uts46.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <vector>

#include "idna_mapping.hpp"
#include "punycode.hpp"
#include "shell/utf8.hpp"

namespace shell::url::detail {
namespace {

// ---- Normalization (ICU) ---------------------------------------------------------------------

const UNormalizer2* nfc() {
  static const UNormalizer2* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFCInstance(&status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return instance;
}

std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::u32string to_utf32(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (U16_IS_LEAD(c) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, text[++i]);
    }
    out.push_back(c);
  }
  return out;
}

// Code points below U+0300 are all NFC_Quick_Check=Yes and none combines with what precedes it
// (the first combining mark is U+0300), so a string of them is in NFC as it is.
bool trivially_nfc(std::u32string_view text) {
  for (char32_t c : text) {
    if (c >= 0x300) return false;
  }
  return true;
}

// Sets text to its NFC; false if ICU fails.
bool normalize_nfc(std::u32string& text) {
  if (trivially_nfc(text)) return true;
  const UNormalizer2* n = nfc();
  if (n == nullptr) return false;
  const std::u16string utf16 = to_utf16(text);
  const auto* source = reinterpret_cast<const UChar*>(utf16.data());
  const auto length = static_cast<int32_t>(utf16.size());
  UErrorCode status = U_ZERO_ERROR;
  if (unorm2_spanQuickCheckYes(n, source, length, &status) == length && U_SUCCESS(status)) {
    return true;
  }
  status = U_ZERO_ERROR;
  const int32_t needed = unorm2_normalize(n, source, length, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::u16string normalized(static_cast<std::size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(n, source, length, reinterpret_cast<UChar*>(normalized.data()), needed, &status);
  if (U_FAILURE(status)) return false;
  text = to_utf32(normalized);
  return true;
}

bool is_nfc(std::u32string_view text) {
  if (trivially_nfc(text)) return true;
  const UNormalizer2* n = nfc();
  if (n == nullptr) return false;
  const std::u16string utf16 = to_utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  const UBool yes = unorm2_isNormalized(n, reinterpret_cast<const UChar*>(utf16.data()),
                                        static_cast<int32_t>(utf16.size()), &status);
  return U_SUCCESS(status) && yes;
}

// ---- CheckJoiners: the CONTEXTJ rules of RFC 5892 appendix A.1 and A.2 (ICU's properties) ----

constexpr char32_t kZwnj = 0x200C;
constexpr char32_t kZwj = 0x200D;
constexpr uint8_t kVirama = 9;  // Canonical_Combining_Class

int32_t joining_type(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
}

bool joiners_allowed(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != kZwnj && c != kZwj) continue;
    // Both: true if Canonical_Combining_Class(Before(cp)) is Virama.
    if (i > 0 && u_getCombiningClass(static_cast<UChar32>(label[i - 1])) == kVirama) continue;
    if (c == kZwj) return false;
    // ZWNJ: (Joining_Type:{L,D})(Joining_Type:T)* ZWNJ (Joining_Type:T)*(Joining_Type:{R,D}).
    std::size_t before = i;
    while (before > 0 && joining_type(label[before - 1]) == U_JT_TRANSPARENT) --before;
    if (before == 0) return false;
    const int32_t left = joining_type(label[before - 1]);
    if (left != U_JT_LEFT_JOINING && left != U_JT_DUAL_JOINING) return false;
    std::size_t after = i + 1;
    while (after < label.size() && joining_type(label[after]) == U_JT_TRANSPARENT) ++after;
    if (after == label.size()) return false;
    const int32_t right = joining_type(label[after]);
    if (right != U_JT_RIGHT_JOINING && right != U_JT_DUAL_JOINING) return false;
  }
  return true;
}

// ---- CheckBidi: the Bidi Rule of RFC 5893 section 2 (ICU's Bidi_Class) -------------------------

constexpr uint32_t bit(UCharDirection d) { return uint32_t{1} << d; }

uint32_t direction_bit(char32_t c) { return bit(u_charDirection(static_cast<UChar32>(c))); }

// A Bidi domain name has a code point of Bidi_Class R, AL or AN (RFC 5893 section 1.4).
constexpr uint32_t kRtlOrArabicNumber =
    bit(U_RIGHT_TO_LEFT) | bit(U_RIGHT_TO_LEFT_ARABIC) | bit(U_ARABIC_NUMBER);

bool satisfies_bidi_rule(std::u32string_view label) {
  constexpr uint32_t kShared = bit(U_EUROPEAN_NUMBER) | bit(U_EUROPEAN_NUMBER_SEPARATOR) |
                               bit(U_COMMON_NUMBER_SEPARATOR) | bit(U_EUROPEAN_NUMBER_TERMINATOR) |
                               bit(U_OTHER_NEUTRAL) | bit(U_BOUNDARY_NEUTRAL) |
                               bit(U_DIR_NON_SPACING_MARK);
  // 1. The first character has Bidi property L, R or AL (an LTR label for L, else RTL).
  const uint32_t first = direction_bit(label.front());
  if ((first & (bit(U_LEFT_TO_RIGHT) | bit(U_RIGHT_TO_LEFT) | bit(U_RIGHT_TO_LEFT_ARABIC))) == 0) {
    return false;
  }
  const bool rtl = first != bit(U_LEFT_TO_RIGHT);
  // 2. / 5. The characters allowed in each kind of label.
  const uint32_t allowed = rtl ? kShared | kRtlOrArabicNumber : kShared | bit(U_LEFT_TO_RIGHT);
  uint32_t seen = 0;
  for (char32_t c : label) seen |= direction_bit(c);
  if ((seen & ~allowed) != 0) return false;
  // 3. / 6. The last character that is not NSM.
  std::size_t end = label.size();
  while (end > 1 && direction_bit(label[end - 1]) == bit(U_DIR_NON_SPACING_MARK)) --end;
  const uint32_t last = direction_bit(label[end - 1]);
  if (rtl) {
    if ((last & (bit(U_RIGHT_TO_LEFT) | bit(U_RIGHT_TO_LEFT_ARABIC) | bit(U_EUROPEAN_NUMBER) |
                 bit(U_ARABIC_NUMBER))) == 0) {
      return false;
    }
    // 4. Not both EN and AN.
    const uint32_t numbers = bit(U_EUROPEAN_NUMBER) | bit(U_ARABIC_NUMBER);
    if ((seen & numbers) == numbers) return false;
  } else if ((last & (bit(U_LEFT_TO_RIGHT) | bit(U_EUROPEAN_NUMBER))) == 0) {
    return false;
  }
  return true;
}

// ---- Validity criteria (section 4.1), Nontransitional Processing ------------------------------

bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
         label[3] == '-';
}

bool is_valid_label(std::u32string_view label, bool from_punycode, const Uts46Options& options) {
  if (label.empty()) return true;
  // 1. The label is in NFC (given for the others, which are pieces of a string in NFC cut at
  //    U+002E, a code point that NFC leaves alone and never combines).
  if (from_punycode && !is_nfc(label)) return false;
  if (options.check_hyphens) {
    // 2. No U+002D in both the third and fourth positions. 3. None at the start or the end.
    if (label.size() >= 4 && label[2] == '-' && label[3] == '-') return false;
    if (label.front() == '-' || label.back() == '-') return false;
  } else if (starts_with_ace_prefix(label)) {
    // 4. Without CheckHyphens, no "xn--" at the start.
    return false;
  }
  // 6. The first code point is no mark (General_Category=Mark).
  if ((U_GET_GC_MASK(static_cast<UChar32>(label.front())) & U_GC_M_MASK) != 0) return false;
  for (char32_t c : label) {
    // 5. No U+002E (.).
    if (c == '.') return false;
    // 7. Each code point is valid or deviation.
    const IdnaStatus status = idna_entry(c).status;
    if (status != IdnaStatus::kValid && status != IdnaStatus::kDeviation) return false;
    // 8. With UseSTD3ASCIIRules, the ASCII code points are a-z, 0-9 and U+002D only.
    if (options.use_std3_ascii_rules && c < 0x80 &&
        !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  // 9. CheckJoiners (always on). (10, CheckBidi, needs the whole domain name: see
  //    uts46_to_ascii.)
  return joiners_allowed(label);
}

bool is_ascii(std::u32string_view label) {
  for (char32_t c : label) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool uts46_to_ascii(std::string_view domain, const Uts46Options& options, std::string& output) {
  // ---- Processing (section 4) ----
  // 1. Map: each code point by its status (deviations kept: Nontransitional Processing).
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    const char32_t c = utf8::next_code_point(domain, i);
    const IdnaEntry entry = idna_entry(c);
    switch (entry.status) {
      case IdnaStatus::kIgnored:
        break;
      case IdnaStatus::kMapped:
        mapped.append(entry.mapping);
        break;
      case IdnaStatus::kValid:
      case IdnaStatus::kDeviation:
      case IdnaStatus::kDisallowed:
        // (A disallowed code point stays, for the validity criteria to refuse.)
        mapped.push_back(c);
        break;
    }
  }
  // 2. Normalize to NFC.
  if (!normalize_nfc(mapped)) return false;
  // 3. Break into labels at U+002E (.).
  std::vector<std::u32string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = mapped.find(U'.', start);
    labels.emplace_back(mapped, start, dot == std::u32string::npos ? dot : dot - start);
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  // 4. Convert/Validate each label.
  std::u32string decoded;
  bool bidi_domain = false;
  for (std::u32string& label : labels) {
    bool from_punycode = false;
    if (starts_with_ace_prefix(label)) {
      // 4.1. A label with the "xn--" prefix is ASCII, 4.2. whose rest is valid Punycode,
      //      4.3. that decodes to a non-empty label that is not all ASCII.
      if (!is_ascii(label)) return false;
      std::string ascii(label.begin() + 4, label.end());
      if (!punycode_decode(ascii, decoded)) return false;
      if (decoded.empty() || is_ascii(decoded)) return false;
      label.swap(decoded);
      from_punycode = true;
    }
    // 4.4. (or 4.b) The validity criteria.
    if (!is_valid_label(label, from_punycode, options)) return false;
    for (char32_t c : label) bidi_domain = bidi_domain || (direction_bit(c) & kRtlOrArabicNumber);
  }
  // Validity criterion 10, CheckBidi (always on): in a Bidi domain name, every label keeps the
  // Bidi Rule.
  if (bidi_domain) {
    for (const std::u32string& label : labels) {
      if (!label.empty() && !satisfies_bidi_rule(label)) return false;
    }
  }

  // ---- ToASCII (section 4.2) ----
  // 2-3. Each label with a code point that is not ASCII becomes "xn--" and its Punycode.
  output.clear();
  for (std::size_t k = 0; k < labels.size(); ++k) {
    if (k > 0) output += '.';
    const std::u32string& label = labels[k];
    if (is_ascii(label)) {
      for (char32_t c : label) output += static_cast<char>(c);
    } else {
      output += "xn--";
      if (!punycode_encode(label, output)) return false;
    }
  }
  // 4. VerifyDnsLength: the name without the root label (an empty last label) and its dot is 1 to
  //    253 long, and each of its labels 1 to 63.
  if (options.verify_dns_length) {
    std::string_view name = output;
    if (labels.size() > 1 && labels.back().empty()) name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    for (std::size_t start = 0;;) {
      const std::size_t dot = name.find('.', start);
      const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
      if (end == start || end - start > 63) return false;
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  return true;
}

}  // namespace shell::url::detail
