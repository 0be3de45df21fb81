// Semantic Versioning 2.0.0 versions and their precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vimel {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty: a release
};

// Parses MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD] as the standard's grammar gives it (no leading
// zeros in numbers, no "v" prefix). Build metadata is checked and then dropped: it does not
// take part in precedence.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace vimel
