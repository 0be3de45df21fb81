/*
 * Reads a semantic version into its parts and writes it back. parse() cuts the text from its end:
 * first the build metadata after the first plus, then the pre-release part after the first hyphen,
 * and last the three numbers, each piece being checked as it is cut off. to_string() puts the same
 * separators back and leaves out the empty optional parts.
 */
#include <charconv>
#include <string>
#include <string_view>

#include "shell/config.hpp"

namespace shell {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Empty text is no number, which makes parse_number() refuse "1..3".
  return !s.empty();
}

// A numeric part: digits only, no leading zero unless it is "0", fits 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars reports a value beyond 64 bits, such as 18446744073709551616, through ec.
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
    // As a pre-release, "rc.01" is refused, while "rc.0" and "rc.01a" pass.
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0')
      return false;
    if (dot == std::string_view::npos) return true;
    // After a trailing dot this equals the size of the text; substr then gives an empty part,
    // which the next round refuses.
    start = dot + 1;
  }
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
  // The build part goes first because it may hold hyphens: in "1.0.0+a-b" the hyphen starts no
  // pre-release part. A second plus stays in the build part and fails the character check.
  if (auto plus = rest.find('+'); plus != rest.npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return fail("bad build metadata in " + quoted);
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates: "1.0.0-rc-1" has the pre-release part "rc-1".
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

}  // namespace shell
