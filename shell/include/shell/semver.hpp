// Versions as Semantic Versioning 2.0.0 defines them (https://semver.org/spec/v2.0.0.html):
// MAJOR.MINOR.PATCH[-PRE][+BUILD], and their precedence. Display-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers without the leading "-"; empty: a release
  std::string build;        // without the leading "+"; empty when there is none

  // Equal in every part, build metadata included (precedence ignores it: compare_precedence).
  bool operator==(const SemanticVersion&) const = default;
  std::string to_string() const;

  // Strict parse of the standard's grammar: no leading zeros in numeric parts (numeric
  // pre-release identifiers included), no "v" prefix, identifiers of [0-9A-Za-z-] only, none
  // empty, every number within 64 bits.
  static Result<SemanticVersion> parse(std::string_view text);
};

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b` (the
// standard's item 11): major, minor and patch compared numerically; a pre-release ranks below
// its release; pre-release identifiers compared left to right, numeric ones as numbers and
// below alphanumeric ones, alphanumeric ones by ASCII order, a longer list above its prefix.
// Build metadata takes no part.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace shell
