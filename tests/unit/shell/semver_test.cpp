// Semantic versions (shell_base): the strict grammar and the precedence of the standard, as the
// application identity and the installer hand-off use them.
#include "shell/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::compare_precedence;
using shell::SemanticVersion;

struct VersionCase {
  const char* text;
  bool valid;
};

TEST(SemanticVersion, StrictGrammar) {
  const std::vector<VersionCase> cases = {
      {"1.0.0", true},
      {"0.0.0", true},
      {"0.0.1", true},
      {"10.20.30", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+build.5", true},
      {"1.0.0+001", true},  // build identifiers may have leading zeros
      {"1.0.0-rc.1+b.2", true},
      {"1.0.0-rc.1+exp.sha.5114f85", true},
      {"18446744073709551615.0.0", true},
      {"v1.0.0", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"1..0", false},
      {"1.0.x", false},
      {"01.0.0", false},
      {"1.00.0", false},
      {"1.0.0-", false},
      {"1.0.0-01", false},
      {"1.0.0-a..b", false},
      {"1.0.0-a_b", false},
      {"1.0.0+", false},
      {"", false},
      {"1.0.0 ", false},
      {"99999999999999999999.0.0", false},
      {"18446744073709551616.0.0", false},
  };
  for (const VersionCase& c : cases) {
    auto parsed = SemanticVersion::parse(c.text);
    EXPECT_EQ(parsed.ok(), c.valid) << '"' << c.text << '"';
    if (parsed.ok()) {
      EXPECT_EQ(parsed->to_string(), c.text);
    }
  }
}

TEST(SemanticVersion, PartsOfAFullVersion) {
  auto parsed = SemanticVersion::parse("3.14.159-rc.1+exp.sha.5114f85");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->major, 3u);
  EXPECT_EQ(parsed->minor, 14u);
  EXPECT_EQ(parsed->patch, 159u);
  EXPECT_EQ(parsed->pre_release, "rc.1");
  EXPECT_EQ(parsed->build, "exp.sha.5114f85");
}

SemanticVersion version(const char* text) {
  auto parsed = SemanticVersion::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : SemanticVersion{};
}

TEST(SemanticVersion, PrecedenceFollowsTheStandard) {
  // Ascending, from the standard's own example and a few more: numeric identifiers by value at
  // any length, numeric below alphanumeric, ASCII order (upper case first), a longer list above
  // its prefix.
  const std::vector<const char*> ascending = {
      "0.9.9",
      "1.0.0-Beta",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-beta.99999999999999999999",
      "1.0.0-beta.100000000000000000000",
      "1.0.0-beta.100000000000000000000.0",
      "1.0.0-beta.x",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1-rc.1",
      "1.0.1",
      "1.0.10",
      "1.2.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const SemanticVersion lower = version(ascending[i]);
    const SemanticVersion higher = version(ascending[i + 1]);
    EXPECT_LT(compare_precedence(lower, higher), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_precedence(higher, lower), 0) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_EQ(compare_precedence(lower, lower), 0) << ascending[i];
  }
}

TEST(SemanticVersion, BuildMetadataTakesNoPartInPrecedence) {
  EXPECT_EQ(compare_precedence(version("1.0.0+a"), version("1.0.0+b")), 0);
  EXPECT_EQ(compare_precedence(version("1.0.0-rc.1+x"), version("1.0.0-rc.1")), 0);
  EXPECT_LT(compare_precedence(version("1.0.0-rc.1+zzz"), version("1.0.0+aaa")), 0);
  // Equality, unlike precedence, sees the build metadata.
  EXPECT_FALSE(version("1.0.0+a") == version("1.0.0+b"));
}

}  // namespace
