/*
 * Reads, prints and orders semantic versions. parse() cuts the text from its right end, first the
 * build metadata, then the pre-release part, and requires exactly three numbers in what remains.
 * compare_precedence() takes the numbers first and walks the pre-release identifiers only when
 * those tie. It relies on the shape parse() enforces, such as no empty identifiers.
 */
#include "shell/semver.hpp"

#include <charconv>
#include <string>
#include <string_view>

namespace shell {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// A numeric part: digits only, no leading zero unless it is "0", fits 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  // "0" passes and "01" does not. The digit check also keeps out a sign and the empty string.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // from_chars reports overflow through ec, so 18446744073709551616, one above the 64-bit maximum,
  // is refused rather than wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Dot-separated identifiers, none empty. Numeric pre-release identifiers take no leading zeros;
// build identifiers may.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!is_identifier_char(c)) return false;
    // In a pre-release part "10" and "0a" pass but "01" fails; "0a" is not numeric, so its zero is
    // no leading zero.
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0')
      return false;
    if (dot == std::string_view::npos) return true;
    // After a trailing dot, start equals the size, which substr allows. The part is then empty, so
    // "a." is refused.
    start = dot + 1;
  }
}

// The next dot-separated identifier of `rest`, consumed.
std::string_view next_identifier(std::string_view& rest) {
  const std::size_t dot = rest.find('.');
  const std::string_view part = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return part;
}

int order(std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

// Two numeric identifiers by value, of any length: without leading zeros the longer one is the
// larger, and of equal length the digits decide.
int compare_numeric(std::string_view x, std::string_view y) {
  // Zero shrinks to an empty string, so it ranks below every other number. "9" against "10" is
  // decided by length, 1 against 2, with no conversion that could overflow.
  const auto significant = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  x = significant(x);
  y = significant(y);
  if (x.size() != y.size()) return order(x.size(), y.size());
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  SemanticVersion version;
  std::string_view rest = text;
  // The plus must be cut off before the dash is sought, since build metadata may contain dashes:
  // "1.0.0+a-b" has build "a-b" and no pre-release part.
  if (auto plus = rest.find('+'); plus != rest.npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return fail("bad build metadata in " + quoted);
    rest = rest.substr(0, plus);
  }
  // The first dash is the separator; later ones belong to the identifiers, so "1.0.0-a-b" gives
  // "a-b".
  if (auto dash = rest.find('-'); dash != rest.npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true))
      return fail("bad pre-release part in " + quoted);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != rest.npos)) return fail("not MAJOR.MINOR.PATCH: " + quoted);
    if (!parse_number(rest.substr(0, dot), *parts[i])) return fail("bad number in " + quoted);
    rest = dot == rest.npos ? std::string_view() : rest.substr(dot + 1);
  }
  return version;
}

// Returns -1, 0 or 1. Build metadata is ignored, so 0 does not mean the two texts are equal.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (int c = order(a.major, b.major)) return c;
  if (int c = order(a.minor, b.minor)) return c;
  if (int c = order(a.patch, b.patch)) return c;
  // A release outranks every pre-release of the same version.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return order(a.pre_release.empty() ? 1 : 0, b.pre_release.empty() ? 1 : 0);
  }
  std::string_view x_rest = a.pre_release, y_rest = b.pre_release;
  // "a.2" against "a.10" ties on "a", then 2 < 10 gives -1. "a" against "a.1" leaves the loop with
  // only the second holding a rest, which also gives -1.
  while (!x_rest.empty() && !y_rest.empty()) {
    const std::string_view x = next_identifier(x_rest), y = next_identifier(y_rest);
    const bool x_numeric = all_digits(x), y_numeric = all_digits(y);
    int c = 0;
    if (x_numeric && y_numeric) {
      c = compare_numeric(x, y);
    } else if (x_numeric != y_numeric) {
      c = x_numeric ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else {
      // Byte order decides here, so capitals come before small letters: "B" ranks below "a".
      const int lexical = x.compare(y);
      c = lexical < 0 ? -1 : (lexical > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  // Equal so far: the one with more identifiers ranks higher.
  return order(x_rest.empty() ? 0 : 1, y_rest.empty() ? 0 : 1);
}

}  // namespace shell
