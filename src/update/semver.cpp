/*
 * Parses version text into numbers and pre-release identifiers, and orders two parsed versions.
 * The parser peels the text from the right, build metadata first, then the pre-release, then the
 * three numbers, and gives up at the first malformed part. compare_precedence relies on the
 * parser's refusal of leading zeros, so a version filled in by hand must keep that rule too.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <limits>

namespace vimel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// True for an empty string as well, so callers rule that out themselves.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A numeric part: digits only, no leading zero unless it is "0", within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` cannot wrap: 18446744073709551615 is accepted, while
    // the same number ending in 6 is refused at its last digit.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits `s` on "." into non-empty identifiers of [0-9A-Za-z-].
std::optional<std::vector<std::string>> split_identifiers(std::string_view s) {
  std::vector<std::string> parts;
  while (true) {
    const std::size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    // Catches an empty input as well as a leading, trailing or doubled dot, as in "rc..1".
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      if (!is_identifier_char(c)) return std::nullopt;
    }
    parts.emplace_back(part);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  // Build metadata goes first because it may contain "-": in "1.0.0+a-b" the dash does not start a
  // pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!split_identifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // The first dash ends the numbers; later ones belong to identifiers, so "1.0.0-x-y" has the
  // single identifier "x-y".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto prerelease = split_identifiers(text.substr(dash + 1));
    if (!prerelease) return std::nullopt;
    for (const std::string& id : *prerelease) {
      // Only all-digit identifiers are held to this: "01" is refused, "0a" is kept.
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    }
    version.prerelease = std::move(*prerelease);
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[3] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *fields[i] = *number;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return version;
}

int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  auto order = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = order(a.major, b.major)) return c;
  if (int c = order(a.minor, b.minor)) return c;
  if (int c = order(a.patch, b.patch)) return c;
  // A release outranks any pre-release of the same version.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return order(a.prerelease.empty() ? 1 : 0, b.prerelease.empty() ? 1 : 0);
  }
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool x_numeric = all_digits(x), y_numeric = all_digits(y);
    if (x_numeric && y_numeric) {
      // No leading zeros, so a longer number is the larger one.
      if (x.size() != y.size()) return order(x.size(), y.size());
      // At equal length, text order is numeric order. The digits are never converted, so
      // identifiers beyond 64 bits compare correctly.
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (x_numeric != y_numeric) {
      return x_numeric ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      // Byte order puts capitals first: "RC" ranks below "beta".
      return c < 0 ? -1 : 1;
    }
  }
  // The shared identifiers are all equal, so the longer list wins: "rc.1" ranks above "rc".
  return order(a.prerelease.size(), b.prerelease.size());
}

}  // namespace vimel
