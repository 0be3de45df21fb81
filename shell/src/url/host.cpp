// Hosts: domains through IDNA, IPv4 and IPv6 addresses, opaque hosts
// (https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)).
#include <charconv>
#include <optional>
#include <utility>

#include "code_points.hpp"
#include "percent_encoding.hpp"
#include "shell/url.hpp"
#include "shell/utf8.hpp"
#include "uts46.hpp"

namespace shell::url {
namespace {

using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;
using detail::kEof;

// Unicode ToASCII (https://www.unicode.org/reports/tr46/#ToASCII) as domain to ASCII runs it
// (https://url.spec.whatwg.org/#concept-domain-to-ascii, step 1): CheckBidi and CheckJoiners
// true, Transitional_Processing and IgnoreInvalidPunycode false, and CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength set to beStrict (see uts46.hpp).
std::optional<std::string> unicode_to_ascii(std::string_view domain, bool be_strict) {
  detail::Uts46Options options;
  options.check_hyphens = be_strict;
  options.use_std3_ascii_rules = be_strict;
  options.verify_dns_length = be_strict;
  std::string out;
  if (!detail::uts46_to_ascii(domain, options, out)) return std::nullopt;
  return out;
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// Returns the number (capped just above 2^32, which is enough for every comparison the IPv4
// parser makes) and whether the validation error flag was set; nullopt for failure.
std::optional<std::pair<uint64_t, bool>> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2. Let validationError be false. 3. Let R be 10.
  bool validation_error = false;
  int radix = 10;
  // 4. If input starts with "0x" or "0X": validation error, remove them, R = 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 5. Otherwise, if input has two or more code points and starts with "0": R = 8.
    validation_error = true;
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return (0, true).
  if (input.empty()) return std::pair<uint64_t, bool>{0, true};
  // 7. If input contains a code point that is not a radix-R digit, then return failure.
  // 8. Let output be the integer that input represents in radix R.
  constexpr uint64_t kCap = (uint64_t{1} << 32) + 1;
  uint64_t output = 0;
  for (char ch : input) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(ch)) return std::nullopt;
      digit = detail::hex_value(ch);
    } else {
      if (!is_ascii_digit(ch) || ch - '0' >= radix) return std::nullopt;
      digit = ch - '0';
    }
    output = output * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    if (output > kCap) output = kCap;
  }
  // 9. Return (output, validationError).
  return std::pair<uint64_t, bool>{output, validation_error};
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  // 2. If the last item in parts is the empty string: if parts's size is 1 (input is empty),
  //    return false; otherwise remove the last item.
  if (input.empty()) return false;
  if (input.back() == '.') input.remove_suffix(1);
  // 3. Let last be the last item in parts.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // An empty last, or one that does not start with an ASCII digit, passes neither test below
  // (an IPv4 number starts with one, "0x" included): the usual domain stops here.
  if (last.empty() || !is_ascii_digit(last[0])) return false;
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  bool all_digits = true;
  for (char ch : last) all_digits = all_digits && is_ascii_digit(ch);
  if (all_digits) return true;
  // 5. If parsing last as an IPv4 number does not return failure, then return true.
  // 6. Return false.
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
// Sets host to the address, or returns the failure's reason. The input may be host's own string.
const char* parse_ipv4_into(std::string_view input, Host& host) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  std::string_view parts[4];
  std::size_t count = 0;
  // 2. If the last item in parts is the empty string: IPv4-empty-part validation error; if
  //    parts's size is greater than 1, remove the last item.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return failure.
    if (count == 4) return "IPv4-too-many-parts";
    parts[count++] = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // 4. Let numbers be an empty list.
  uint64_t numbers[4] = {};
  // 5. For each part of parts: parse it as an IPv4 number; failure is an
  //    IPv4-non-numeric-part validation error and failure.
  for (std::size_t i = 0; i < count; ++i) {
    const auto result = parse_ipv4_number(parts[i]);
    if (!result) return "IPv4-non-numeric-part";
    numbers[i] = result->first;
  }
  // 6. If any item in numbers is greater than 255, IPv4-out-of-range-part validation error.
  // 7. If any but the last item in numbers is greater than 255, then return failure.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return "IPv4-out-of-range-part";
  }
  // 8. If the last item in numbers is at least 256^(5 - numbers's size), return failure.
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return "IPv4-out-of-range-part";
  // 9. Let ipv4 be the last item in numbers. 10. Remove the last item from numbers.
  uint64_t ipv4 = numbers[count - 1];
  // 11-12. Add each remaining number n times 256^(3 - counter).
  for (std::size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  // 13. Return ipv4.
  host.kind = HostKind::kIPv4;
  host.ipv4 = static_cast<uint32_t>(ipv4);
  host.domain_or_opaque.clear();
  return nullptr;
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
// Sets host to the address, or returns the failure's reason.
const char* parse_ipv6_into(std::string_view input, Host& host) {
  // 1. Let address be a new IPv6 address whose pieces are all 0.
  std::array<uint16_t, 8> address{};
  // 2. Let pieceIndex be 0. 3. Let compress be null. 4. Let pointer be a pointer for input.
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  const auto c = [&]() -> char32_t {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : kEof;
  };
  const auto remaining_starts_with = [&](char ch) {
    return pointer + 1 < input.size() && input[pointer + 1] == ch;
  };
  // 5. If c is U+003A (:), then:
  if (c() == ':') {
    // 1. If remaining does not start with U+003A (:), IPv6-invalid-compression, failure.
    if (!remaining_starts_with(':')) return "IPv6-invalid-compression";
    // 2. Increase pointer by 2. 3. Increase pieceIndex by 1 and set compress to pieceIndex.
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != kEof) {
    // 1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
    if (piece_index == 8) return "IPv6-too-many-pieces";
    // 2. If c is U+003A (:), then:
    if (c() == ':') {
      // 1. If compress is non-null, IPv6-multiple-compression validation error, failure.
      if (compress) return "IPv6-multiple-compression";
      // 2. Increase pointer and pieceIndex by 1, set compress to pieceIndex, and continue.
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 3. Let value and length be 0.
    unsigned value = 0;
    std::size_t length = 0;
    // 4. While length is less than 4 and c is an ASCII hex digit, take it into value.
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + static_cast<unsigned>(detail::hex_value(c()));
      ++pointer;
      ++length;
    }
    // 5. If c is U+002E (.), then:
    if (c() == '.') {
      // 1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return failure.
      if (length == 0) return "IPv4-in-IPv6-invalid-code-point";
      // 2. Decrease pointer by length.
      pointer -= length;
      // 3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces, return failure.
      if (piece_index > 6) return "IPv4-in-IPv6-too-many-pieces";
      // 4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 5. While c is not the EOF code point:
      while (c() != kEof) {
        // 1. Let ipv4Piece be null.
        std::optional<unsigned> ipv4_piece;
        // 2. If numbersSeen is greater than 0: a "." is expected while fewer than 4 numbers
        //    were seen, and skipped; anything else is a failure.
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return "IPv4-in-IPv6-invalid-code-point";
          }
        }
        // 3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point, return failure.
        if (!is_ascii_digit(c())) return "IPv4-in-IPv6-invalid-code-point";
        // 4. While c is an ASCII digit:
        while (is_ascii_digit(c())) {
          // 1. Let number be c interpreted as decimal number.
          const unsigned number = static_cast<unsigned>(c() - '0');
          // 2. Take it into ipv4Piece; a leading 0 followed by more digits is a failure.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return "IPv4-in-IPv6-invalid-code-point";
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          // 3. If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part, failure.
          if (*ipv4_piece > 255) return "IPv4-in-IPv6-out-of-range-part";
          // 4. Increase pointer by 1.
          ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        // 6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error, failure.
      if (numbers_seen != 4) return "IPv4-in-IPv6-too-few-parts";
      // 7. Break.
      break;
    }
    if (c() == ':') {
      // 6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is then the EOF code
      //    point, IPv6-invalid-code-point validation error, return failure.
      ++pointer;
      if (c() == kEof) return "IPv6-invalid-code-point";
    } else if (c() != kEof) {
      // 7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point, failure.
      return "IPv6-invalid-code-point";
    }
    // 8. Set address[pieceIndex] to value. 9. Increase pieceIndex by 1.
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // 7. If compress is non-null: move the pieces after compress to the end.
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces, failure.
    return "IPv6-too-few-pieces";
  }
  // 9. Return address.
  host.kind = HostKind::kIPv6;
  host.ipv6 = address;
  host.domain_or_opaque.clear();
  return nullptr;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
// Sets host to the opaque (or empty) host, or returns the failure's reason. The input is
// well-formed UTF-8.
const char* parse_opaque_host_into(std::string_view input, Host& host) {
  // 1. If input contains a forbidden host code point, host-invalid-code-point validation error,
  //    return failure. (Steps 2 and 3 only report validation errors.)
  for (char ch : input) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80 && detail::kForbiddenHostTable[byte]) return "host-invalid-code-point";
  }
  // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
  //    percent-encode set.
  host.domain_or_opaque.clear();
  host.domain_or_opaque.reserve(input.size());
  detail::append_percent_encoded(host.domain_or_opaque, input, detail::kC0ControlSet);
  host.kind = host.domain_or_opaque.empty() ? HostKind::kEmpty : HostKind::kOpaque;
  return nullptr;
}

// What the host parser's pass over an ASCII domain does with each byte: keeps it, lowercases it,
// notes a forbidden domain code point, or leaves the input to percent-decoding and IDNA (for "%"
// and the bytes of non-ASCII code points).
enum class DomainByte : unsigned char { kKeep, kUpper, kForbidden, kOther };

constexpr std::array<DomainByte, 256> make_domain_bytes() {
  std::array<DomainByte, 256> table{};
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80 || b == '%') {
      table[b] = DomainByte::kOther;
    } else if (detail::is_forbidden_domain_code_point(static_cast<char32_t>(b))) {
      table[b] = DomainByte::kForbidden;
    } else if (detail::is_ascii_upper_alpha(static_cast<char32_t>(b))) {
      table[b] = DomainByte::kUpper;
    }
  }
  return table;
}

constexpr std::array<DomainByte, 256> kDomainBytes = make_domain_bytes();

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void append_ipv4(std::string& output, uint32_t address) {
  // Prepending n % 256 four times, from the last octet to the first, gives them in order.
  char text[16];
  char* end = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    end = std::to_chars(end, text + sizeof text, (address >> shift) & 0xFF).ptr;
    if (shift != 0) *end++ = '.';
  }
  output.append(text, static_cast<std::size_t>(end - text));
}

// https://url.spec.whatwg.org/#find-the-ipv6-address-compressed-piece-index
std::optional<int> ipv6_compressed_piece_index(const std::array<uint16_t, 8>& address) {
  // 1-4. longestIndex null, longestSize 1, foundIndex null, foundSize 0.
  std::optional<int> longest_index;
  int longest_size = 1;
  std::optional<int> found_index;
  int found_size = 0;
  // 5. For each pieceIndex of address's pieces's indices:
  for (int piece_index = 0; piece_index < 8; ++piece_index) {
    if (address[piece_index] != 0) {
      // 1. A nonzero piece ends a run of zeros: keep it if it is the longest so far.
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      // 2. A zero piece starts or extends a run.
      if (!found_index) found_index = piece_index;
      ++found_size;
    }
  }
  // 6. If foundSize is greater than longestSize, then return foundIndex.
  if (found_size > longest_size) return found_index;
  // 7. Return longestIndex.
  return longest_index;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void append_ipv6(std::string& output, const std::array<uint16_t, 8>& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  // 2. Let compress be the result of finding the IPv6 address compressed piece index.
  const std::optional<int> compress = ipv6_compressed_piece_index(address);
  // 3. Let ignore0 be false.
  bool ignore0 = false;
  // 4. For each pieceIndex of address's pieces's indices:
  for (int piece_index = 0; piece_index < 8; ++piece_index) {
    // 1-2. Skip the zeros of the compressed run.
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    // 3. If compress is pieceIndex, append "::" (at the start) or ":" and ignore the zeros.
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // 4. Append the piece as the shortest possible lowercase hexadecimal number.
    const uint16_t piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output += kHex[digit];
        started = true;
      }
    }
    // 5. If pieceIndex is not 7, then append U+003A (:).
    if (piece_index != 7) output += ':';
  }
}

}  // namespace

namespace {

// https://url.spec.whatwg.org/#concept-domain-to-ascii
// (the "domain parser", which runs UTS #46 ToASCII as unicode_to_ascii above), into
// result: returns nullptr on success or the failure's reason.
const char* domain_to_ascii_into(std::string_view domain, bool be_strict, std::string& result) {
  // 1-2. Let strictResult be ToASCII with beStrict true; its failure is only a validation error
  //      unless beStrict is true, so it is computed only then.
  // 3. If beStrict is true: return strictResult, or failure if it is a failure value.
  if (be_strict) {
    auto strict_result = unicode_to_ascii(domain, true);
    if (!strict_result || strict_result->empty()) return "domain-to-ASCII";
    result = std::move(*strict_result);
    return nullptr;
  }
  // 4. Let result be null.
  bool is_ascii = true;
  for (char ch : domain) is_ascii = is_ascii && static_cast<unsigned char>(ch) < 0x80;
  if (is_ascii) {
    // 5. If domain is an ASCII string, then set result to domain, lowercased (whatever ToASCII
    //    would say about its "xn--" labels, for compatibility with the web).
    result.assign(domain);
    for (char& ch : result) ch = static_cast<char>(detail::ascii_lowercase(ch));
  } else {
    // 6. Otherwise: set result to ToASCII with beStrict false; a failure value, or the empty
    //    string, is a domain-to-ASCII validation error and failure.
    auto converted = unicode_to_ascii(domain, false);
    if (!converted || converted->empty()) return "domain-to-ASCII";
    result = std::move(*converted);
  }
  // NOTE: the host parser never passes the empty string; a direct caller gets failure for it.
  if (result.empty()) return "domain-to-ASCII";
  // 7. If result contains a forbidden domain code point, domain-invalid-code-point validation
  //    error, return failure. (These are fewer than UseSTD3ASCIIRules would refuse, for
  //    compatibility with the web and with systems that are not DNS-based.)
  for (char ch : result) {
    if (detail::is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) {
      return "domain-invalid-code-point";
    }
  }
  // 8. Return result.
  return nullptr;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
Result<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  if (const char* reason = domain_to_ascii_into(domain, be_strict, result)) {
    return fail(ParseError{reason});
  }
  return result;
}

// https://url.spec.whatwg.org/#concept-host-parser
Result<Host, ParseError> parse_host(std::string_view input, bool is_opaque) {
  // The parser hands over well-formed UTF-8; a direct caller's bytes are repaired first.
  std::string repaired;
  if (!utf8::is_valid(input)) {
    repaired = utf8::replace_invalid(input);
    input = repaired;
  }
  Host host;
  if (const char* reason = detail::parse_host_into(input, is_opaque, host)) {
    return fail(ParseError{reason});
  }
  return host;
}

namespace detail {

const char* parse_host_into(std::string_view input, bool is_opaque, Host& host) {
  // 1. If input starts with U+005B ([), then:
  if (!input.empty() && input.front() == '[') {
    // 1. If input does not end with U+005D (]), IPv6-unclosed validation error, return failure.
    if (input.size() < 2 || input.back() != ']') return "IPv6-unclosed";
    // 2. Return the result of IPv6 parsing input with its leading [ and trailing ] removed.
    return parse_ipv6_into(input.substr(1, input.size() - 2), host);
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (is_opaque) return parse_opaque_host_into(input, host);
  // 3. Assert: input is not the empty string.
  // NOTE: callers of the public function may pass it; it is refused as a missing host.
  if (input.empty()) return "host-missing";
  // Steps 4-6 for the usual input, ASCII without "%": percent-decoding changes nothing, and
  // domain to ASCII lowercases it (step 5 there) and checks for forbidden domain code points
  // (step 7 there). That is done here in one pass, into host's own string.
  std::string& domain_text = host.domain_or_opaque;
  domain_text.assign(input);
  bool simple = true, forbidden = false;
  for (char& unit : domain_text) {
    const DomainByte kind = kDomainBytes[static_cast<unsigned char>(unit)];
    if (kind == DomainByte::kKeep) continue;
    if (kind == DomainByte::kUpper) {
      unit = static_cast<char>(unit + 0x20);
    } else if (kind == DomainByte::kForbidden) {
      forbidden = true;
    } else {
      simple = false;
      break;
    }
  }
  if (simple) {
    if (forbidden) return "domain-invalid-code-point";
  } else {
    // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding
    //    of input. (Ill-formed UTF-8 reads as U+FFFD in ToASCII, which UTS #46 disallows.)
    const std::string domain = percent_decode(input);
    // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
    // 6. If asciiDomain is failure, then return failure.
    if (const char* reason = domain_to_ascii_into(domain, false, domain_text)) return reason;
  }
  // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  if (ends_in_a_number(domain_text)) return parse_ipv4_into(domain_text, host);
  // 8. Return asciiDomain.
  host.kind = HostKind::kDomain;
  return nullptr;
}

}  // namespace detail

// https://url.spec.whatwg.org/#concept-host-serializer
std::string serialize_host(const Host& host) {
  std::string output;
  detail::append_serialized_host(output, host);
  return output;
}

namespace detail {

void append_serialized_host(std::string& output, const Host& host) {
  switch (host.kind) {
    case HostKind::kIPv4:
      // 1. If host is an IPv4 address, return the result of running the IPv4 serializer.
      append_ipv4(output, host.ipv4);
      break;
    case HostKind::kIPv6:
      // 2. If host is an IPv6 address, return "[", the IPv6 serialization, and "]".
      output += '[';
      append_ipv6(output, host.ipv6);
      output += ']';
      break;
    case HostKind::kDomain:
    case HostKind::kOpaque:
    case HostKind::kEmpty:
      // 3. Otherwise, host is a domain, opaque host, or empty host: return host.
      output += host.domain_or_opaque;
      break;
  }
}

}  // namespace detail

}  // namespace shell::url
