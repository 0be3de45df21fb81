// The two options the access policy compiles its remote-page patterns with: a host name "*" as
// whole labels, and an unsaid or empty path, query and fragment as open.
#include <gtest/gtest.h>

#include <string>

#include "shell/url_pattern.hpp"

namespace {

using shell::urlpattern::CompileOptions;
using shell::urlpattern::UrlPattern;

CompileOptions policy_options() {
  CompileOptions options;
  options.hostname_wildcard_is_labels = true;
  options.open_unspecified_components = true;
  return options;
}

UrlPattern policy_pattern(std::string_view text) {
  auto compiled = UrlPattern::from_string(text, std::nullopt, policy_options());
  EXPECT_TRUE(compiled.ok()) << text << ": " << compiled.error();
  return *compiled;
}

struct PolicyCase {
  const char* url;
  bool panel_host;  // matches "https://panel.vimel.io"
  bool subdomain;   // matches "https://*.vimel.io"
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.url; }

class PolicyPatternTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PolicyPatternTest, PanelHostAndSubdomainPatterns) {
  const PolicyCase& c = GetParam();
  const UrlPattern panel_host = policy_pattern("https://panel.vimel.io");
  const UrlPattern subdomain = policy_pattern("https://*.vimel.io");
  EXPECT_EQ(panel_host.test(c.url), c.panel_host) << c.url;
  EXPECT_EQ(subdomain.test(c.url), c.subdomain) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PolicyPatternTest,
    ::testing::Values(
        // The panel page itself, and any path, query and fragment on the panel host.
        PolicyCase{"https://panel.vimel.io/app/volunteer?standalone=1", true, true},
        PolicyCase{"https://panel.vimel.io", true, true},
        PolicyCase{"https://panel.vimel.io/other/page?x=1#section", true, true},
        PolicyCase{"https://panel.vimel.io:443/", true, true},  // the default port, written out
        // Upper case is canonicalized by the URL parser before matching.
        PolicyCase{"https://PANEL.Vimel.IO/App", true, true},
        // Credentials do not change the origin; the patterns leave them open.
        PolicyCase{"https://user:secret@panel.vimel.io/", true, true},
        // Other scheme, other port.
        PolicyCase{"http://panel.vimel.io/", false, false},
        PolicyCase{"wss://panel.vimel.io/", false, false},
        PolicyCase{"https://panel.vimel.io:8443/", false, false},
        // Deeper subdomains match the wildcard pattern only.
        PolicyCase{"https://a.b.vimel.io/", false, true},
        PolicyCase{"https://www.vimel.io/", false, true},
        // The bare domain, a leading dot, an empty label, a host that only ends with the domain
        // text, a host that only starts with it, and a trailing dot all fail both.
        PolicyCase{"https://vimel.io/", false, false},
        PolicyCase{"https://.vimel.io/", false, false},
        PolicyCase{"https://a..vimel.io/", false, false},
        PolicyCase{"https://xvimel.io/", false, false},
        PolicyCase{"https://vimel.io.evil.com/", false, false},
        PolicyCase{"https://panel.vimel.io.evil.com/", false, false},
        PolicyCase{"https://panel.vimel.io./", false, false},
        // Not URLs of a remote page at all.
        PolicyCase{"vimel://localhost/index.html", false, false},
        PolicyCase{"panel.vimel.io", false, false}));

TEST(PolicyPatternTest, WithoutTheLabelsOptionTheStandardWildcardIsAnyText) {
  auto standard = UrlPattern::from_string("https://*.vimel.io");
  ASSERT_TRUE(standard.ok());
  EXPECT_TRUE(standard->test("https://.vimel.io/"));
  EXPECT_TRUE(standard->test("https://a..vimel.io/"));
  EXPECT_FALSE(standard->test("https://vimel.io/"));
  EXPECT_FALSE(standard->test("https://xvimel.io/"));
}

TEST(PolicyPatternTest, HostWildcardAloneIsWholeLabelsToo) {
  const UrlPattern any_host = policy_pattern("https://*");
  EXPECT_TRUE(any_host.test("https://vimel.io/"));
  EXPECT_TRUE(any_host.test("https://a.b.c/"));
  EXPECT_FALSE(any_host.test("https://a..b/"));
  EXPECT_FALSE(any_host.test("https://.b/"));
  // A wildcard inside a label never stands for part of a label.
  const UrlPattern inside = policy_pattern("https://*vimel.io");
  EXPECT_FALSE(inside.test("https://xvimel.io/"));
  EXPECT_FALSE(inside.test("https://a.xvimel.io/"));
}

TEST(PolicyPatternTest, SlashEmptyQueryAndEmptyFragmentAreOpen) {
  for (const char* text : {"https://panel.vimel.io/", "https://panel.vimel.io/?",
                           "https://panel.vimel.io/?#", "https://panel.vimel.io#"}) {
    const UrlPattern pattern = policy_pattern(text);
    EXPECT_TRUE(pattern.test("https://panel.vimel.io/app/volunteer?standalone=1#x")) << text;
    EXPECT_FALSE(pattern.test("https://other.vimel.io/")) << text;
  }
  // Without the option the standard's "/" is just the root path.
  auto standard = UrlPattern::from_string("https://panel.vimel.io/");
  ASSERT_TRUE(standard.ok());
  EXPECT_TRUE(standard->test("https://panel.vimel.io/?a=1"));
  EXPECT_FALSE(standard->test("https://panel.vimel.io/app"));
  // A path that says more keeps its meaning.
  const UrlPattern app = policy_pattern("https://panel.vimel.io/app/*");
  EXPECT_TRUE(app.test("https://panel.vimel.io/app/volunteer"));
  EXPECT_FALSE(app.test("https://panel.vimel.io/admin"));
}

}  // namespace
