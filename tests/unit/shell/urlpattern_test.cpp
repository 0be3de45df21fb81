// URL patterns: compiling constructor strings and inits, the normalised component patterns,
// matching and groups, and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/url_pattern.hpp"

namespace {

using shell::urlpattern::CompileOptions;
using shell::urlpattern::Component;
using shell::urlpattern::Init;
using shell::urlpattern::kComponents;
using shell::urlpattern::MatchResult;
using shell::urlpattern::UrlPattern;

// Text in a heap buffer of exactly its size, so that the address sanitizer sees over-reads.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text)
      : size_(text.size()), data_(new char[text.empty() ? 1 : text.size()]) {
    std::copy(text.begin(), text.end(), data_.get());
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

UrlPattern compile(std::string_view pattern, const CompileOptions& options = {}) {
  ExactBuffer text(pattern);
  auto compiled = UrlPattern::from_string(text.view(), std::nullopt, options);
  EXPECT_TRUE(compiled.ok()) << pattern << ": " << compiled.error();
  if (!compiled.ok()) return *UrlPattern::from_init(Init{});
  return *compiled;
}

std::optional<MatchResult> exec(const UrlPattern& pattern, std::string_view url) {
  ExactBuffer text(url);
  return pattern.exec(text.view());
}

// The groups of every component as "component.name=value" ("<none>" for a group that did not
// take part), skipping the groups of components the pattern leaves as "*".
std::string groups_of(const UrlPattern& pattern, const MatchResult& result) {
  std::string out;
  for (Component c : kComponents) {
    if (pattern.component_pattern(c) == "*") continue;
    for (const auto& group : result[c].groups) {
      if (!out.empty()) out += " ";
      out += std::string(shell::urlpattern::component_name(c)) + "." + group.name + "=" +
             group.value.value_or("<none>");
    }
  }
  return out;
}

// ---- Splitting constructor strings --------------------------------------------------------

struct ComponentsCase {
  const char* pattern;
  // protocol, username, password, hostname, port, pathname, search, hash
  std::array<const char*, 8> expected;
};

void PrintTo(const ComponentsCase& c, std::ostream* os) { *os << c.pattern; }

class ConstructorStringTest : public ::testing::TestWithParam<ComponentsCase> {};

TEST_P(ConstructorStringTest, ComponentPatterns) {
  const ComponentsCase& c = GetParam();
  const UrlPattern pattern = compile(c.pattern);
  for (size_t i = 0; i < kComponents.size(); ++i) {
    EXPECT_EQ(pattern.component_pattern(kComponents[i]), c.expected[i])
        << c.pattern << " " << shell::urlpattern::component_name(kComponents[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstructorStringTest,
    ::testing::Values(
        // Only scheme and host: the default port, every path, query and fragment.
        ComponentsCase{"https://panel.example.org",
                       {"https", "*", "*", "panel.example.org", "", "*", "*", "*"}},
        // A path fixes the path; the query and fragment stay open.
        ComponentsCase{"https://example.org/",
                       {"https", "*", "*", "example.org", "", "/", "*", "*"}},
        ComponentsCase{"https://example.org/app/:page",
                       {"https", "*", "*", "example.org", "", "/app/:page", "*", "*"}},
        // A query closes the path to "/" and leaves the fragment open; "#" closes the query.
        ComponentsCase{"https://example.org?q=1",
                       {"https", "*", "*", "example.org", "", "/", "q=1", "*"}},
        ComponentsCase{"https://example.org#top",
                       {"https", "*", "*", "example.org", "", "/", "", "top"}},
        // The default port is no port; another port stays; "*" allows any.
        ComponentsCase{"https://example.org:443/x",
                       {"https", "*", "*", "example.org", "", "/x", "*", "*"}},
        ComponentsCase{"https://example.org:8443",
                       {"https", "*", "*", "example.org", "8443", "*", "*", "*"}},
        ComponentsCase{"https://*:*", {"https", "*", "*", "*", "*", "*", "*", "*"}},
        // Credentials in the pattern ("\\:" so that ":pass" is no group name).
        ComponentsCase{"https://user\\:pass@example.org",
                       {"https", "user", "pass", "example.org", "", "*", "*", "*"}},
        ComponentsCase{"https://:user@example.org",
                       {"https", ":user", "*", "example.org", "", "*", "*", "*"}},
        // Host names and paths are canonicalized through the URL parser.
        ComponentsCase{"https://EXAMPLE.org/a b/%7e",
                       {"https", "*", "*", "example.org", "", "/a%20b/%7e", "*", "*"}},
        ComponentsCase{"https://b\xc3\xbc"
                       "cher.example/",
                       {"https", "*", "*", "xn--bcher-kva.example", "", "/", "*", "*"}},
        // Colons of an IPv6 address are escaped, or they would start group names.
        ComponentsCase{"http://[\\:\\:1]:8080/",
                       {"http", "*", "*", "[\\:\\:1]", "8080", "/", "*", "*"}},
        // Pattern syntax in the host and the scheme.
        ComponentsCase{"http{s}?://{:sub.}?example.org/*",
                       {"http{s}?", "*", "*", "{:sub.}?example.org", "", "/*", "*", "*"}},
        // A non-special scheme has an opaque path.
        ComponentsCase{"data\\:text/plain,*", {"data", "*", "*", "", "", "text/plain,*", "*", "*"}},
        // A wildcard equal to the regular expression it stands for is that wildcard.
        ComponentsCase{"https://example.org/(.*)",
                       {"https", "*", "*", "example.org", "", "/*", "*", "*"}},
        // Invalid UTF-8 counts as U+FFFD.
        ComponentsCase{"https://example.org/\xff",
                       {"https", "*", "*", "example.org", "", "/%EF%BF%BD", "*", "*"}}));

// ---- Refusals ---------------------------------------------------------------------------------

TEST(UrlPatternRefusal, CustomRegularExpressionGroupsAreRefusedByName) {
  for (const char* pattern :
       {"https://example.org/:id(\\d+)", "https://example.org/(foo|bar)",
        "https://(a|b).example.org", "https://example.org/{(x)}?", "(https|wss)://example.org"}) {
    auto compiled = UrlPattern::from_string(pattern);
    ASSERT_FALSE(compiled.ok()) << pattern;
    EXPECT_EQ(compiled.error(),
              std::string("custom regular-expression groups are not supported: ") + pattern);
  }
  Init init;
  init.pathname = "/:id(\\d+)";
  auto compiled = UrlPattern::from_init(init);
  ASSERT_FALSE(compiled.ok());
  EXPECT_EQ(compiled.error(),
            "custom regular-expression groups are not supported: {pathname: \"/:id(\\d+)\"}");
}

TEST(UrlPatternRefusal, MalformedPatternsFailWithAReason) {
  struct Case {
    const char* pattern;
    const char* reason;  // part of the error text
  };
  for (const Case& c : {
           Case{"/relative/path", "must be absolute"},
           Case{"https://example.org/:a/:a", "duplicate group name \"a\""},
           Case{"https://example.org/{a", "expected \"}\""},
           Case{"https://example.org/a\\", "trailing backslash"},
           Case{"https://exa mple.org", "hostname"},
           Case{"https://example.org:99999", "port"},
           Case{"https://example.org/(", "regular expression group"},
       }) {
    auto compiled = UrlPattern::from_string(c.pattern);
    ASSERT_FALSE(compiled.ok()) << c.pattern;
    EXPECT_NE(compiled.error().find(c.reason), std::string::npos) << compiled.error();
    EXPECT_EQ(compiled.error().rfind("invalid URL pattern \"", 0), 0u) << compiled.error();
  }
}

// ---- Matching and groups -------------------------------------------------------------------

struct MatchCase {
  const char* pattern;
  const char* url;
  const char* groups;  // nullptr: no match
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.pattern << " on " << c.url; }

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, GroupsOrNoMatch) {
  const MatchCase& c = GetParam();
  const UrlPattern pattern = compile(c.pattern);
  const std::optional<MatchResult> result = exec(pattern, c.url);
  if (c.groups == nullptr) {
    EXPECT_FALSE(result.has_value()) << c.pattern << " should not match " << c.url;
    EXPECT_FALSE(pattern.test(c.url));
    return;
  }
  ASSERT_TRUE(result.has_value()) << c.pattern << " should match " << c.url;
  EXPECT_TRUE(pattern.test(c.url));
  EXPECT_EQ(groups_of(pattern, *result), c.groups) << c.pattern << " on " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTest,
    ::testing::Values(
        // Fixed text matches itself, whole.
        MatchCase{"https://example.org/app", "https://example.org/app", ""},
        MatchCase{"https://example.org/app", "https://example.org/app/", nullptr},
        MatchCase{"https://example.org/app", "https://example.org/ap", nullptr},
        // A named group takes one segment; unnamed wildcards are numbered.
        MatchCase{"https://example.org/:section/:id", "https://example.org/news/42",
                  "pathname.section=news pathname.id=42"},
        MatchCase{"https://example.org/:id", "https://example.org/a/b", nullptr},
        MatchCase{"https://example.org/*/x/*", "https://example.org/a/b/x/c/d",
                  "pathname.0=a/b pathname.1=c/d"},
        MatchCase{"https://*.example.org/*", "https://a.b.example.org/p",
                  "hostname.0=a.b pathname.0=p"},
        // Modifiers: "?" leaves a group out (no value), "+" repeats, "*" repeats or leaves out.
        MatchCase{"https://example.org/items/:id?", "https://example.org/items",
                  "pathname.id=<none>"},
        MatchCase{"https://example.org/items/:id?", "https://example.org/items/7", "pathname.id=7"},
        MatchCase{"https://example.org/items/:id?", "https://example.org/items/", nullptr},
        MatchCase{"https://example.org/files/:path+", "https://example.org/files/a/b/c",
                  "pathname.path=a/b/c"},
        MatchCase{"https://example.org/files/:path+", "https://example.org/files", nullptr},
        MatchCase{"https://example.org/files/:path*", "https://example.org/files",
                  "pathname.path=<none>"},
        MatchCase{"https://example.org/{v:major.}?:minor", "https://example.org/v2.3",
                  "pathname.major=2 pathname.minor=3"},
        MatchCase{"https://example.org/{v:major.}?:minor", "https://example.org/3",
                  "pathname.major=<none> pathname.minor=3"},
        MatchCase{"https://example.org/{a}+", "https://example.org/aaa", ""},
        MatchCase{"https://example.org/a{b}?c", "https://example.org/ac", ""},
        // Named groups match as little as needed, wildcards as much as possible.
        MatchCase{"https://example.org/:a-:b", "https://example.org/x-y-z",
                  "pathname.a=x pathname.b=y-z"},
        MatchCase{"https://example.org/*-*", "https://example.org/x-y-z",
                  "pathname.0=x-y pathname.1=z"},
        // Query and fragment patterns.
        MatchCase{"https://example.org/search?q=:term", "https://example.org/search?q=cats",
                  "search.term=cats"},
        MatchCase{"https://example.org/#:anchor", "https://example.org/#top", "hash.anchor=top"},
        // The port: the default port only, unless given.
        MatchCase{"https://example.org/*", "https://example.org:8443/", nullptr},
        MatchCase{"https://example.org:8443/*", "https://example.org:8443/", "pathname.0="},
        MatchCase{"https://example.org:*/*", "https://example.org:9/x", "pathname.0=x"},
        // The input is parsed as a URL first: case, dot segments, percent-encoding.
        MatchCase{"https://example.org/a/b", "HTTPS://EXAMPLE.ORG/a/./x/../b", ""},
        MatchCase{"https://example.org/a%20b", "https://example.org/a b", ""},
        MatchCase{"https://example.org/*", "not a url", nullptr},
        // IPv6 host names compare in the serialized form.
        MatchCase{"http://[\\:\\:1]/", "http://[0:0::1]/", ""},
        MatchCase{"http://[\\:\\:1]/", "http://[::2]/", nullptr}));

TEST(UrlPatternMatch, ResultCarriesEveryComponentInput) {
  const UrlPattern pattern = compile("https://*.example.org/:page");
  auto result = exec(pattern, "https://u:p@www.example.org/home?x=1#f");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)[Component::kProtocol].input, "https");
  EXPECT_EQ((*result)[Component::kUsername].input, "u");
  EXPECT_EQ((*result)[Component::kPassword].input, "p");
  EXPECT_EQ((*result)[Component::kHostname].input, "www.example.org");
  EXPECT_EQ((*result)[Component::kPort].input, "");
  EXPECT_EQ((*result)[Component::kPathname].input, "/home");
  EXPECT_EQ((*result)[Component::kSearch].input, "x=1");
  EXPECT_EQ((*result)[Component::kHash].input, "f");
  const auto* page = (*result)[Component::kPathname].find("page");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->value, "home");
  EXPECT_EQ((*result)[Component::kPathname].find("nope"), nullptr);
}

TEST(UrlPatternMatch, RelativeInputsAndPatternsUseTheBaseUrl) {
  ExactBuffer pattern_text("../admin/*");
  ExactBuffer base("https://discussion.example/forum/?page=2");
  auto pattern = UrlPattern::from_string(pattern_text.view(), base.view());
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_EQ(pattern->component_pattern(Component::kPathname), "/admin/*");
  EXPECT_EQ(pattern->component_pattern(Component::kHostname), "discussion.example");
  EXPECT_TRUE(pattern->test("https://discussion.example/admin/"));
  EXPECT_FALSE(pattern->test("https://discussion.example/forum/admin/"));
  EXPECT_TRUE(pattern->test("update",
                            std::optional<std::string_view>("https://discussion.example/admin/")));
  // An unparsable base URL is no match, not an error.
  EXPECT_FALSE(pattern->test("update", std::optional<std::string_view>("not a base")));
}

TEST(UrlPatternMatch, InitsAndParsedUrls) {
  Init pattern_init;
  pattern_init.hostname = "{*.}?example.org";
  pattern_init.pathname = "/api/:version/*";
  auto pattern = UrlPattern::from_init(pattern_init);
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  // Left-out components of a pattern init are wildcards.
  EXPECT_EQ(pattern->component_pattern(Component::kProtocol), "*");
  EXPECT_EQ(pattern->component_pattern(Component::kPort), "*");

  Init input;
  input.hostname = "API.example.org";  // canonicalized as a URL host name
  input.pathname = "/api/v1/users";
  auto result = pattern->exec(input);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)[Component::kHostname].input, "api.example.org");
  EXPECT_EQ((*result)[Component::kPathname].find("version")->value, "v1");

  auto url = shell::url::parse("wss://example.org:444/api/v2/x");
  ASSERT_TRUE(url.ok());
  EXPECT_TRUE(pattern->test(*url));
  Init bad;
  bad.hostname = "exa mple.org";  // does not canonicalize: no match
  bad.pathname = "/api/v1/x";
  EXPECT_FALSE(pattern->test(bad));
}

TEST(UrlPatternMatch, IgnoreCaseAppliesToPathQueryAndFragment) {
  CompileOptions options;
  options.ignore_case = true;
  const UrlPattern pattern = compile("https://example.org/App/:page/end?Q=1#Top", options);
  EXPECT_TRUE(pattern.test("https://EXAMPLE.org/app/HOME/END?q=1#top"));
  auto result = exec(pattern, "https://example.org/APP/Home/end?q=1#TOP");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)[Component::kPathname].find("page")->value, "Home");
  EXPECT_FALSE(compile("https://example.org/App").test("https://example.org/app"));
}

TEST(UrlPatternMatch, LongInputsStayCheap) {
  // Several wildcards and a repeated group over a long path, with and without a match: a part
  // is tried at most once from each position, so this stays cheap (no exponential
  // backtracking) and the repetition runs without deep recursion.
  const UrlPattern pattern = compile("https://example.org/*/*/*/:last+/end");
  std::string url = "https://example.org/";
  for (int i = 0; i < 400; ++i) url += "ab/";
  url += "zz";
  EXPECT_FALSE(exec(pattern, url).has_value());
  url += "/end";
  auto result = exec(pattern, url);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)[Component::kPathname].find("last")->value, "zz");
}

// Inputs thousands of code points long against parts whose ends can be many places: a part's
// walk over its ends must pass over those already known to fail instead of trying them again
// from every start (which made these quadratic, and host labels cubic). The groups show that the
// first match is still the one the regular expression finds.
TEST(UrlPatternMatch, LongInputsAgainstManyPossibleEnds) {
  auto repeat = [](std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  using Groups = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* pattern;
    bool labels;
    std::string url;
    Component component;
    // Each group's name and value in order; nullopt: no match.
    std::optional<Groups> groups;
  };
  const std::vector<Case> cases = {
      // Three host wildcards as whole labels: the first takes all it can.
      {"https://*.*.*.h", true, "https://" + repeat("a.", 1500) + "h/", Component::kHostname,
       Groups{{"0", repeat("a.", 1497) + "a"}, {"1", "a"}, {"2", "a"}}},
      {"https://*.*.*.h", true, "https://" + repeat("a.", 1500) + "x/", Component::kHostname,
       std::nullopt},
      // Greedy wildcards between fixed text, failing only at the last code point.
      {"https://h/*a*a*a", false, "https://h/" + repeat("a", 3000), Component::kPathname,
       Groups{{"0", repeat("a", 2997)}, {"1", ""}, {"2", ""}}},
      {"https://h/*a*a*a", false, "https://h/" + repeat("a", 3000) + "b", Component::kPathname,
       std::nullopt},
      // Two repeated lazy segment groups.
      {"https://h/:a+:b+c", false, "https://h/" + repeat("a", 3000) + "c", Component::kPathname,
       Groups{{"a", "a"}, {"b", repeat("a", 2999)}}},
      {"https://h/:a+:b+c", false, "https://h/" + repeat("a", 3000) + "d", Component::kPathname,
       std::nullopt},
      // A repeated fixed text, and a repeated group with a prefix.
      {"https://h/{ab}*b", false, "https://h/" + repeat("ab", 1500) + "b", Component::kPathname,
       Groups{}},
      {"https://h/{ab}*b", false, "https://h/" + repeat("ab", 1500) + "c", Component::kPathname,
       std::nullopt},
      {"https://h/{a:x}*b", false, "https://h/" + repeat("ab", 1500), Component::kPathname,
       Groups{{"x", "b" + repeat("ab", 1498) + "a"}}},
      {"https://h/{a:x}*b", false, "https://h/" + repeat("ab", 1500) + "c", Component::kPathname,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + std::string(" against ") + c.url.substr(0, 40) + "...");
    CompileOptions options;
    options.hostname_wildcard_is_labels = c.labels;
    const UrlPattern pattern = compile(c.pattern, options);
    auto result = exec(pattern, c.url);
    ASSERT_EQ(result.has_value(), c.groups.has_value());
    if (!result) continue;
    const auto& groups = (*result)[c.component].groups;
    ASSERT_EQ(groups.size(), c.groups->size());
    for (size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].name, (*c.groups)[g].first);
      EXPECT_EQ(groups[g].value, (*c.groups)[g].second);
    }
  }
}

}  // namespace
