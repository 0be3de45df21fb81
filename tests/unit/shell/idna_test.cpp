// The URL parser's IDNA pieces: the generated UTS #46 mapping table against the data file it is
// generated from, Punycode against RFC 3492's samples and its algorithms as written, and the
// UTS #46 steps that the web-platform-tests data leaves out (the strict options, the joiner and
// bidi rules, "xn--" labels, long labels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shell/url.hpp"
#include "shell/utf8.hpp"
#include "url/idna_mapping.hpp"
#include "url/punycode.hpp"

namespace {

namespace url = shell::url;
using url::detail::idna_entry;
using url::detail::IdnaStatus;

std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) shell::utf8::append(out, c);
  return out;
}

// ---- The mapping table -----------------------------------------------------------------------

// The data file's status numbers (see third_party/idna-mapping/README.md).
std::optional<IdnaStatus> status_of(int number) {
  switch (number) {
    case 1:
      return IdnaStatus::kMapped;
    case 2:
      return IdnaStatus::kValid;
    case 3:
      return IdnaStatus::kDisallowed;
    case 6:
      return IdnaStatus::kDeviation;
    case 7:
      return IdnaStatus::kIgnored;
    default:
      return std::nullopt;
  }
}

TEST(IdnaMappingTable, AgreesWithTheDataFileAtEveryCodePoint) {
  std::ifstream in(VIMEL_IDNA_MAPPING_DATA);
  ASSERT_TRUE(in) << "cannot read " << VIMEL_IDNA_MAPPING_DATA;
  const nlohmann::json all = nlohmann::json::parse(in);
  ASSERT_TRUE(all.is_array());
  uint32_t next = 0;  // the first code point not yet compared
  std::size_t mismatches = 0;
  for (const auto& entry : all) {
    SCOPED_TRACE(entry.dump());
    ASSERT_TRUE(entry.is_array() && (entry.size() == 2 || entry.size() == 3));
    const uint32_t first =
        entry[0].is_array() ? entry[0][0].get<uint32_t>() : entry[0].get<uint32_t>();
    const uint32_t last = entry[0].is_array() ? entry[0][1].get<uint32_t>() : first;
    ASSERT_EQ(first, next) << "entries out of order";
    ASSERT_LE(first, last);
    const auto status = status_of(entry[1].get<int>());
    ASSERT_TRUE(status.has_value()) << "unknown status";
    const std::u32string mapping =
        entry.size() == 3 ? shell::utf8::decode(entry[2].get<std::string>()) : std::u32string();
    for (uint32_t c = first; c <= last; ++c) {
      const auto got = idna_entry(c);
      if (got.status != *status || got.mapping != mapping) {
        ADD_FAILURE() << "U+" << std::hex << c << ": table has status "
                      << static_cast<int>(got.status) << " mapping \"" << utf8_of(got.mapping)
                      << "\"";
        if (++mismatches == 20) FAIL() << "stopping after 20 mismatches";
      }
    }
    next = last + 1;
  }
  EXPECT_EQ(next, 0x110000u) << "the data file stops early";
  EXPECT_EQ(idna_entry(0x110000).status, IdnaStatus::kDisallowed);
  EXPECT_EQ(idna_entry(0xFFFFFFFF).status, IdnaStatus::kDisallowed);
}

// Entries that changed after Unicode 15.0 (the data of Debian 12's ICU), as Unicode 16.0 has them.
TEST(IdnaMappingTable, HasTheUnicode16Entries) {
  struct Case {
    char32_t code_point;
    IdnaStatus status;
    std::u32string_view mapping;
  };
  const Case cases[] = {
      {0x180E, IdnaStatus::kIgnored, U""},        // MONGOLIAN VOWEL SEPARATOR
      {0x206B, IdnaStatus::kIgnored, U""},        // ACTIVATE SYMMETRIC SWAPPING
      {0x04C0, IdnaStatus::kMapped, U"\u04CF"},   // CYRILLIC LETTER PALOCHKA
      {0x2F868, IdnaStatus::kMapped, U"\u36FC"},  // CJK COMPATIBILITY IDEOGRAPH-2F868
      {0x2183, IdnaStatus::kMapped, U"\u2184"},   // ROMAN NUMERAL REVERSED ONE HUNDRED
      {0x1E9E, IdnaStatus::kMapped, U"\u00DF"},   // LATIN CAPITAL LETTER SHARP S
      {0x2260, IdnaStatus::kValid, U""},          // NOT EQUAL TO (was disallowed_STD3_valid)
      {0xFF01, IdnaStatus::kMapped, U"!"},        // FULLWIDTH EXCLAMATION MARK (was _STD3_mapped)
      {0x00DF, IdnaStatus::kDeviation, U"ss"},    // LATIN SMALL LETTER SHARP S
      {0x200C, IdnaStatus::kDeviation, U""},      // ZERO WIDTH NON-JOINER
      {0x3002, IdnaStatus::kMapped, U"."},        // IDEOGRAPHIC FULL STOP
      {'A', IdnaStatus::kMapped, U"a"},
      {'_', IdnaStatus::kValid, U""},  // (was disallowed_STD3_valid)
      {0xFFFD, IdnaStatus::kDisallowed, U""},
  };
  for (const Case& c : cases) {
    const auto got = idna_entry(c.code_point);
    EXPECT_EQ(got.status, c.status) << std::hex << static_cast<uint32_t>(c.code_point);
    EXPECT_EQ(got.mapping, c.mapping) << std::hex << static_cast<uint32_t>(c.code_point);
  }
}

// ---- Punycode --------------------------------------------------------------------------------

// RFC 3492 sections 6.1 to 6.3 as written (quadratic), with the same 2^31 - 1 overflow limit: the
// reference for the codec under test.
namespace reference {

constexpr uint64_t kMaxInt = 0x7FFFFFFF;

uint32_t adapt(uint64_t delta, uint64_t num_points, bool first_time) {
  delta = first_time ? delta / 700 : delta / 2;
  delta += delta / num_points;
  uint32_t k = 0;
  while (delta > ((36 - 1) * 26) / 2) {
    delta /= 36 - 1;
    k += 36;
  }
  return static_cast<uint32_t>(k + (36 - 1 + 1) * delta / (delta + 38));
}

uint64_t threshold(uint64_t k, uint64_t bias) {
  return k <= bias ? 1 : k >= bias + 26 ? 26 : k - bias;
}

std::optional<std::string> encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  const uint64_t b = out.size();
  uint64_t h = b;
  if (b > 0) out += '-';
  uint64_t n = 0x80, delta = 0, bias = 72;
  while (h < input.size()) {
    uint64_t m = UINT64_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if ((m - n) > (kMaxInt - delta) / (h + 1)) return std::nullopt;
    delta += (m - n) * (h + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta > kMaxInt) return std::nullopt;
      if (c == n) {
        uint64_t q = delta;
        for (uint64_t k = 36;; k += 36) {
          const uint64_t t = threshold(k, bias);
          if (q < t) break;
          const uint64_t d = t + (q - t) % (36 - t);
          out += static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26);
          q = (q - t) / (36 - t);
        }
        out += static_cast<char>(q < 26 ? 'a' + q : '0' + q - 26);
        bias = adapt(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> decode(std::string_view input) {
  std::u32string out;
  const std::size_t last = input.rfind('-');
  const std::size_t b = last == std::string_view::npos ? 0 : last;
  for (std::size_t j = 0; j < b; ++j) {
    if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
    out += static_cast<unsigned char>(input[j]);
  }
  std::size_t in = b > 0 ? b + 1 : 0;
  uint64_t n = 0x80, i = 0, bias = 72;
  while (in < input.size()) {
    const uint64_t old_i = i;
    uint64_t w = 1;
    for (uint64_t k = 36;; k += 36) {
      if (in >= input.size()) return std::nullopt;
      const char c = input[in++];
      uint64_t digit;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<uint64_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<uint64_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<uint64_t>(c - '0') + 26;
      } else {
        return std::nullopt;
      }
      if (digit > (kMaxInt - i) / w) return std::nullopt;
      i += digit * w;
      const uint64_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (36 - t)) return std::nullopt;
      w *= 36 - t;
    }
    bias = adapt(i - old_i, out.size() + 1, old_i == 0);
    if (i / (out.size() + 1) > kMaxInt - n) return std::nullopt;
    n += i / (out.size() + 1);
    i %= out.size() + 1;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

}  // namespace reference

std::optional<std::string> encode(std::u32string_view input) {
  std::string out = "kept:";
  if (!url::detail::punycode_encode(input, out)) {
    EXPECT_EQ(out, "kept:") << "a failed encoding appended something";
    return std::nullopt;
  }
  EXPECT_EQ(out.substr(0, 5), "kept:") << "the encoding replaced what was there";
  return out.substr(5);
}

std::optional<std::u32string> decode(std::string_view input) {
  std::u32string out;
  if (!url::detail::punycode_decode(input, out)) return std::nullopt;
  return out;
}

TEST(Punycode, Rfc3492Samples) {
  struct Case {
    std::u32string_view decoded;
    std::string_view encoded;
  };
  // Section 7.1, (A), (B), (L), (M), (N), (P), (R), (S), and two everyday labels.
  const Case cases[] = {
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631"
       U"\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS",
       "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
      {U"Hello-Another-Way-\u305D\u308C\u305E\u308C\u306E\u5834\u6240",
       "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
      {U"Maji\u3067Koi\u3059\u308B5\u79D2\u524D", "MajiKoi5-783gue6qz075azm5e"},
      {U"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
      {U"-> $1.00 <-", "-> $1.00 <--"},
      {U"b\u00FCcher", "bcher-kva"},
      {U"\u00DF", "zca"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.decoded), std::optional<std::string>(c.encoded)) << c.encoded;
    EXPECT_EQ(decode(c.encoded), std::optional<std::u32string>(c.decoded)) << c.encoded;
  }
}

TEST(Punycode, RefusesWhatRfc3492Refuses) {
  const std::string_view refused[] = {
      "\xC3\xBC-abc",  // a code point that is not basic before the last delimiter
      "a-b!",          // a character that is no digit
      "-abc",          // a leading delimiter with nothing before it is read as a digit
      "9",             // a number cut short (35 is above every threshold)
      "99999999999a",  // a number past 2^31 - 1
  };
  for (std::string_view input : refused) {
    EXPECT_EQ(decode(input), std::nullopt) << input;
    EXPECT_EQ(reference::decode(input), std::nullopt) << input;
  }
  // A value that decodes to a surrogate, and one above U+10FFFF.
  EXPECT_EQ(decode(*reference::encode(U"a\xD800")), std::nullopt);
  // An encoding whose delta passes 2^31 - 1: U+10FFFF after 2,000 basic code points.
  const std::u32string overflow = std::u32string(2000, U'a') + U'\U0010FFFF';
  EXPECT_EQ(reference::encode(overflow), std::nullopt);
  EXPECT_EQ(encode(overflow), std::nullopt);
  // Both cases are accepted and case is kept.
  EXPECT_EQ(decode("BCHER-KVA"), std::optional<std::u32string>(U"B\u00FCCHER"));
  EXPECT_EQ(reference::decode("BCHER-KVA"), decode("BCHER-KVA"));
}

// The codec under test against the RFC's algorithms over random labels: few or many distinct
// code points, repeats, basic code points mixed in, the planes above the BMP.
TEST(Punycode, AgreesWithTheAlgorithmsAsWritten) {
  std::mt19937 random(20240910);
  const char32_t alphabets[][2] = {{'a', 'z'},       {0xE0, 0xFF},       {0x4E00, 0x4E40},
                                   {0x0600, 0x06FF}, {0x1F600, 0x1F64F}, {0x80, 0x10FFFF}};
  for (int round = 0; round < 400; ++round) {
    const std::size_t length = round < 300 ? random() % 24 : random() % 1500;
    std::u32string text;
    for (std::size_t i = 0; i < length; ++i) {
      const auto& range = alphabets[random() % std::size(alphabets)];
      char32_t c = range[0] + random() % (range[1] - range[0] + 1);
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      text += c;
    }
    const auto expected = reference::encode(text);
    const auto got = encode(text);
    ASSERT_EQ(got, expected) << "round " << round;
    if (!expected) continue;
    ASSERT_EQ(decode(*expected), std::optional<std::u32string>(text)) << *expected;
    // A mutated string decodes as the reference decodes it, or fails with it.
    std::string mutated = *expected;
    if (!mutated.empty()) mutated[random() % mutated.size()] = "az09-"[random() % 5];
    ASSERT_EQ(decode(mutated), reference::decode(mutated)) << mutated;
  }
}

// ---- UTS #46 through domain to ASCII ---------------------------------------------------------

struct DomainCase {
  const char* input;    // UTF-8
  const char* lenient;  // the result with beStrict false, nullptr for failure
  const char* strict;   // the result with beStrict true, nullptr for failure
};

void expect_domains(const std::vector<DomainCase>& cases) {
  for (const DomainCase& c : cases) {
    const auto lenient = url::domain_to_ascii(c.input, false);
    if (c.lenient == nullptr) {
      EXPECT_FALSE(lenient.ok()) << c.input << " gave " << *lenient;
    } else {
      EXPECT_EQ(lenient.ok() ? *lenient : "failure: " + lenient.error().reason, c.lenient)
          << c.input;
    }
    const auto strict = url::domain_to_ascii(c.input, true);
    if (c.strict == nullptr) {
      EXPECT_FALSE(strict.ok()) << c.input << " gave " << *strict << " (strict)";
    } else {
      EXPECT_EQ(strict.ok() ? *strict : "failure: " + strict.error().reason, c.strict)
          << c.input << " (strict)";
    }
  }
}

// UseSTD3ASCIIRules of Unicode 16.0 checks the ASCII code points after mapping, and nothing else.
TEST(Uts46, Std3RulesCheckAsciiAfterMapping) {
  expect_domains({
      {"\xE2\x89\xA0.com", "xn--1ch.com", "xn--1ch.com"},  // U+2260 is valid, strict too
      {"\xEF\xBC\x81.com", "!.com", nullptr},              // U+FF01 maps to "!"
      {"\xEF\xBC\xA1\xE3\x80\x82"
       "com",
       "a.com", "a.com"},  // fullwidth A, ideographic full stop
      {"a_b.\xC3\xBC", "a_b.xn--tda", nullptr},
      {"a=b.\xC3\xBC", "a=b.xn--tda", nullptr},
  });
}

TEST(Uts46, HyphensAndDnsLengthOnlyWhenStrict) {
  const std::string label63(63, 'a');
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'a');
  const std::string umlaut = "\xC3\xBC";
  expect_domains({
      {"-a.\xC3\xBC", "-a.xn--tda", nullptr},
      {"a-.\xC3\xBC", "a-.xn--tda", nullptr},
      {"ab--c.\xC3\xBC", "ab--c.xn--tda", nullptr},
      {"a.\xC3\xBC.", "a.xn--tda.", "a.xn--tda."},  // the root label is no empty label
      {"a..\xC3\xBC", "a..xn--tda", nullptr},
      {"\xE3\x80\x82\xC3\xBC", ".xn--tda", nullptr},
  });
  // 253 octets without the root label pass, one more does not.
  EXPECT_TRUE(url::domain_to_ascii(name253, true).ok());
  EXPECT_TRUE(url::domain_to_ascii(name253 + ".", true).ok());
  EXPECT_FALSE(url::domain_to_ascii(name253 + "a", true).ok());
  EXPECT_TRUE(url::domain_to_ascii(name253 + "a", false).ok());
  // The lengths are those of the ASCII form: 58 letters and U+00FC are 60 octets of UTF-8 but
  // "xn--", the letters, "-" and the Punycode digits after.
  const std::string short_in_utf8 = std::string(58, 'a') + umlaut;
  const auto encoded = url::domain_to_ascii(short_in_utf8, false);
  ASSERT_TRUE(encoded.ok());
  EXPECT_GT(encoded->size(), 63u) << *encoded;
  EXPECT_FALSE(url::domain_to_ascii(short_in_utf8, true).ok());
}

TEST(Uts46, AceLabels) {
  std::string not_nfc = "xn--";  // "a" and U+0301, which NFC composes
  ASSERT_TRUE(url::detail::punycode_encode(U"a\u0301", not_nfc));
  std::string inner_ace = "xn--";  // a label that decodes to one starting with "xn--"
  ASSERT_TRUE(url::detail::punycode_encode(U"xn--\u00FC", inner_ace));
  expect_domains({
      // Decoded, checked and encoded again (case folded by the mapping first).
      {"XN--BCHER-KVA.\xC3\xBC", "xn--bcher-kva.xn--tda", "xn--bcher-kva.xn--tda"},
      // Decoding to nothing or to ASCII only, invalid Punycode, a code point that is not ASCII.
      {"xn--.\xC3\xBC", nullptr, nullptr},
      {"xn--abc-.\xC3\xBC", nullptr, nullptr},
      {"xn--a-9.\xC3\xBC", nullptr, nullptr},
      {"xn--\xC3\xBC-.a", nullptr, nullptr},
      // Decoding to something that breaks the validity criteria.
      {(not_nfc + ".\xC3\xBC").c_str(), nullptr, nullptr},
      {(inner_ace + ".\xC3\xBC").c_str(), nullptr, nullptr},
      // "xn--" followed by a disallowed code point (U+0080, from "a").
      {"xn--a.\xC3\xBC", nullptr, nullptr},
  });
}

TEST(Uts46, MappingAndValidity) {
  expect_domains({
      {"a\xC2\xAD"
       "b.\xC3\xBC",
       "ab.xn--tda", "ab.xn--tda"},                        // U+00AD ignored
      {"\xE1\xBA\x9E.com", "xn--zca.com", "xn--zca.com"},  // U+1E9E to U+00DF
      {"\xC3\x9F.com", "xn--zca.com", "xn--zca.com"},      // deviation kept
      {"a\xCC\x81.com", "xn--1ca.com", "xn--1ca.com"},     // NFC: U+00E1
      {"\xCC\x81"
       "a.com",
       nullptr, nullptr},                      // starts with a mark
      {"\xEF\xBF\xBD.com", nullptr, nullptr},  // U+FFFD
      {"\xFF.com", nullptr, nullptr},          // ill-formed UTF-8
      {"\xE2\x92\x88.com", nullptr, nullptr},  // U+2488 disallowed
  });
}

// CONTEXTJ (RFC 5892 appendix A.1 and A.2).
TEST(Uts46, JoinerRules) {
  const auto ok = [](const char* input) { return url::domain_to_ascii(input, false).ok(); };
  // After a virama, both joiners are allowed.
  EXPECT_TRUE(ok("\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB7"));  // KA VIRAMA ZWNJ SSA
  EXPECT_TRUE(ok("\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7"));  // KA VIRAMA ZWJ SSA
  // ZWNJ between a left- or dual-joining and a right- or dual-joining letter, transparent ones
  // (U+064E FATHA) skipped on either side.
  EXPECT_TRUE(ok("\xD8\xA8\xE2\x80\x8C\xD8\xA8"));                  // BEH ZWNJ BEH
  EXPECT_TRUE(ok("\xD8\xA8\xD9\x8E\xE2\x80\x8C\xD9\x8E\xD8\xA7"));  // BEH FATHA ZWNJ FATHA ALEF
  EXPECT_FALSE(ok("\xD8\xA7\xE2\x80\x8C\xD8\xA8"));                 // ALEF (right-joining) ZWNJ BEH
  EXPECT_FALSE(ok("\xD8\xA8\xE2\x80\x8C"));                         // nothing after
  EXPECT_FALSE(ok("\xE2\x80\x8C\xD8\xA8"));                         // nothing before
  EXPECT_FALSE(
      ok("a\xE2\x80\x8C"
         "b.com"));
  EXPECT_FALSE(ok("\xD8\xA8\xE2\x80\x8D\xD8\xA8"));  // ZWJ needs the virama
}

// The Bidi Rule (RFC 5893 section 2) in a Bidi domain name.
TEST(Uts46, BidiRule) {
  const auto ok = [](const char* input) { return url::domain_to_ascii(input, false).ok(); };
  EXPECT_TRUE(ok("\xD7\x90\xD7\x91"));  // ALEF BET (R)
  EXPECT_TRUE(ok("\xD7\x90\xD6\xB7"));  // R then NSM at the end
  EXPECT_TRUE(ok("\xD7\x90\xD9\xA1"));  // R then AN
  EXPECT_TRUE(ok("a1.\xD7\x90"));       // an LTR label beside an RTL one
  EXPECT_TRUE(ok("1a.\xC3\xBC"));       // no Bidi domain name: no rule
  EXPECT_FALSE(ok("1a.\xD7\x90"));      // 1: an LTR label starts with L
  EXPECT_FALSE(
      ok("\xD7\x90"
         "a"));                   // 2: no L in an RTL label
  EXPECT_FALSE(ok("\xD7\x90-"));  // 3: an RTL label ends with R/AL/EN/AN
  EXPECT_FALSE(
      ok("\xD7\x90"
         "1\xD9\xA1"));             // 4: not both EN and AN
  EXPECT_FALSE(ok("a\xD9\xA1"));    // 5: no AN in an LTR label
  EXPECT_FALSE(ok("a-.\xD7\x90"));  // 6: an LTR label ends with L or EN
}

// A label of 20,000 distinct code points goes through both ways, and the URL parser keeps it.
TEST(Uts46, LongLabels) {
  std::u32string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) text += c;
  const std::string domain = utf8_of(text) + ".example";
  const auto ascii = url::domain_to_ascii(domain, false);
  ASSERT_TRUE(ascii.ok()) << ascii.error().reason;
  ASSERT_EQ(ascii->substr(0, 4), "xn--");
  const std::string label = ascii->substr(4, ascii->find('.') - 4);
  EXPECT_EQ(decode(label), std::optional<std::u32string>(text));
  const auto parsed = url::parse("https://" + *ascii + "/");
  ASSERT_TRUE(parsed.ok()) << parsed.error().reason;
  EXPECT_EQ(parsed->hostname(), *ascii);
  EXPECT_FALSE(url::domain_to_ascii(domain, true).ok());  // over 63 octets
}

}  // namespace
