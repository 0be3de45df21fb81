// Unit tests of the URL parser beyond the web-platform-tests data: the failure reasons that the
// program's start-up message carries, the state overrides that the pattern matcher relies on,
// the percent-encode sets, hosts, origins and the UTF-8 repair of outside input, and the places
// where the parser takes runs of bytes at once instead of one code point at a time (the edges
// of those runs, mixed ASCII and non-ASCII input, long input).
#include "shell/url.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace url = shell::url;

// Parses from a heap buffer of exactly the input's size, so the sanitizer sees over-reads.
shell::Result<url::Url, url::ParseError> parse_exact(const std::string& input,
                                                     const url::Url* base = nullptr) {
  std::unique_ptr<char[]> bytes(new char[input.size()]);
  std::copy(input.begin(), input.end(), bytes.get());
  return url::parse(std::string_view(bytes.get(), input.size()), base);
}

struct ReasonCase {
  const char* input;
  const char* reason;
};

class FailureReason : public testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReason, NamesTheValidationError) {
  const auto result = parse_exact(GetParam().input);
  ASSERT_FALSE(result.ok()) << GetParam().input << " parsed as " << result->href();
  EXPECT_EQ(result.error().reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Url, FailureReason,
    testing::Values(ReasonCase{"", "missing-scheme-non-relative-URL"},
                    ReasonCase{"http", "missing-scheme-non-relative-URL"},
                    ReasonCase{"httpsfoo", "missing-scheme-non-relative-URL"},
                    ReasonCase{"index.html", "missing-scheme-non-relative-URL"},
                    ReasonCase{"https://example.org:70000/", "port-out-of-range"},
                    ReasonCase{"https://example.org:99999999999999999999/", "port-out-of-range"},
                    ReasonCase{"https://example.org:7z/", "port-invalid"},
                    ReasonCase{"foo://exa[mple.org/", "host-invalid-code-point"},
                    ReasonCase{"https://1.2.3.4.5/", "IPv4-too-many-parts"},
                    ReasonCase{"https://test.42/", "IPv4-non-numeric-part"},
                    ReasonCase{"https://255.255.4000.1/", "IPv4-out-of-range-part"},
                    ReasonCase{"https://\xEF\xBF\xBD.com/", "domain-to-ASCII"},
                    ReasonCase{"https://exa%23mple.org/", "domain-invalid-code-point"},
                    ReasonCase{"https://[::1/", "IPv6-unclosed"},
                    ReasonCase{"https://[1::1::1]/", "IPv6-multiple-compression"},
                    ReasonCase{"https://[ffff::127.0.0.4000]/", "IPv4-in-IPv6-out-of-range-part"},
                    ReasonCase{"https://user:pass@/", "host-missing"},
                    ReasonCase{"https://#fragment", "host-missing"},
                    // Where the host ends: at the first ":" outside brackets.
                    ReasonCase{"sc://h:8[::/", "port-invalid"},
                    ReasonCase{"sc://h[:1]/", "host-invalid-code-point"},
                    ReasonCase{"https://h[:1]/", "domain-invalid-code-point"}));

TEST(Parse, RelativeAgainstBase) {
  const auto base = parse_exact("https://panel.vimel.io/app/volunteer?standalone=1");
  ASSERT_TRUE(base.ok());
  struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"index.html", "https://panel.vimel.io/app/index.html"},
      {"/x?y", "https://panel.vimel.io/x?y"},
      {"?other", "https://panel.vimel.io/app/volunteer?other"},
      {"#f", "https://panel.vimel.io/app/volunteer?standalone=1#f"},
      {"//other.example/p", "https://other.example/p"},
      {"../../../up", "https://panel.vimel.io/up"},
      {"", "https://panel.vimel.io/app/volunteer?standalone=1"},
  };
  for (const auto& c : cases) {
    const auto result = parse_exact(c.input, &*base);
    ASSERT_TRUE(result.ok()) << c.input;
    EXPECT_EQ(result->href(), c.href) << c.input;
  }
}

TEST(Parse, SchemeCaseAndWhitespaceAreNormalised) {
  const auto result = parse_exact(" \t HTTPS://Panel.VIMEL.io\n/app ");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->scheme, "https");
  EXPECT_EQ(result->href(), "https://panel.vimel.io/app");
  EXPECT_TRUE(result->is_special());
}

TEST(Parse, RecordFields) {
  const auto result = parse_exact("https://u:p@h.example:444/a/b?q#f");
  ASSERT_TRUE(result.ok());
  const url::Url& u = *result;
  EXPECT_EQ(u.username, "u");
  EXPECT_EQ(u.password, "p");
  ASSERT_TRUE(u.host.has_value());
  EXPECT_EQ(u.host->kind, url::HostKind::kDomain);
  EXPECT_EQ(u.host->domain_or_opaque, "h.example");
  EXPECT_EQ(u.port, 444);
  EXPECT_FALSE(u.has_opaque_path);
  EXPECT_EQ(u.path, (url::Path{"a", "b"}));
  EXPECT_EQ(u.path.size(), 2u);
  EXPECT_EQ(u.path[1], "b");
  EXPECT_EQ(u.query, "q");
  EXPECT_EQ(u.fragment, "f");
  EXPECT_EQ(url::serialize(u, true), "https://u:p@h.example:444/a/b?q");
  EXPECT_EQ(url::serialize_path(u), "/a/b");

  const auto opaque = parse_exact("mailto:someone@example.org");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->has_opaque_path);
  EXPECT_EQ(opaque->opaque_path, "someone@example.org");
  EXPECT_FALSE(opaque->host.has_value());
  EXPECT_EQ(opaque->origin(), "null");
}

TEST(Parse, DefaultPortIsDropped) {
  const auto result = parse_exact("https://h:443/");
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->port.has_value());
  EXPECT_EQ(result->host_api(), "h");
  EXPECT_EQ(url::default_port("wss"), 443);
  EXPECT_EQ(url::default_port("foo"), std::nullopt);
}

// The canonicalization steps of URL patterns run the parser with a state override on a dummy
// record (a fresh one, or one parsed from a special URL), the way the URL API's setters do.
TEST(StateOverride, CanonicalizesComponents) {
  struct {
    const char* start;  // "" for a fresh record
    url::State state;
    const char* input;
    std::string (*read)(const url::Url&);
    const char* expected;
  } cases[] = {
      {"https://dummy.invalid/", url::State::kSchemeStart,
       "HTTP:", [](const url::Url& u) { return u.scheme; }, "http"},
      {"https://dummy.invalid/", url::State::kHostname, "EXAMPLE.org",
       [](const url::Url& u) { return u.hostname(); }, "example.org"},
      {"", url::State::kHostname, "EXAMPLE.org", [](const url::Url& u) { return u.hostname(); },
       "EXAMPLE.org"},
      {"", url::State::kHostname, "[0:0::1]", [](const url::Url& u) { return u.hostname(); },
       "[::1]"},
      {"https://dummy.invalid/", url::State::kPort, "0443",
       [](const url::Url& u) { return u.port_api(); }, ""},
      {"", url::State::kPort, "0080", [](const url::Url& u) { return u.port_api(); }, "80"},
      {"", url::State::kPathStart, "/a/./b/../c d", [](const url::Url& u) { return u.pathname(); },
       "/a/c%20d"},
      {"", url::State::kOpaquePath, "a b\x01?", [](const url::Url& u) { return u.pathname(); },
       "a b%01"},
      {"", url::State::kQuery, "a b#c", [](const url::Url& u) { return *u.query; }, "a%20b%23c"},
      {"", url::State::kFragment, "a b`", [](const url::Url& u) { return *u.fragment; },
       "a%20b%60"},
  };
  for (const auto& c : cases) {
    url::Url u;
    if (*c.start != '\0') u = *parse_exact(c.start);
    if (c.state == url::State::kOpaquePath) u.has_opaque_path = true;
    if (c.state == url::State::kQuery) u.query = std::string();
    if (c.state == url::State::kFragment) u.fragment = std::string();
    const auto result = url::basic_parse(c.input, nullptr, u, c.state);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error().reason;
    EXPECT_EQ(c.read(u), c.expected) << c.input;
  }
}

TEST(StateOverride, SettersFailOrStopAsTheStandardSays) {
  const auto start = parse_exact("https://user@h.example:8080/p");
  ASSERT_TRUE(start.ok());

  url::Url u = *start;
  // A hostname never takes a port.
  EXPECT_FALSE(url::basic_parse("other:1", nullptr, u, url::State::kHostname).ok());
  // The host setter does, and keeps what follows the host out of it.
  ASSERT_TRUE(url::basic_parse("other.example:9/ignored", nullptr, u, url::State::kHost).ok());
  EXPECT_EQ(u.href(), "https://user@other.example:9/p");
  // An empty port in a setter is a failure; a port is parsed up to the first non-digit.
  EXPECT_FALSE(url::basic_parse("", nullptr, u, url::State::kPort).ok());
  ASSERT_TRUE(url::basic_parse("1234abc", nullptr, u, url::State::kPort).ok());
  EXPECT_EQ(u.port, 1234);
  // A special scheme cannot become a non-special one: the parser returns without a change.
  ASSERT_TRUE(url::basic_parse("foo:", nullptr, u, url::State::kSchemeStart).ok());
  EXPECT_EQ(u.scheme, "https");
  // Changing to another special scheme drops a port that is its default.
  u.port = 80;
  ASSERT_TRUE(url::basic_parse("http:", nullptr, u, url::State::kSchemeStart).ok());
  EXPECT_EQ(u.scheme, "http");
  EXPECT_FALSE(u.port.has_value());
  // Not a scheme at all.
  EXPECT_FALSE(url::basic_parse("1http:", nullptr, u, url::State::kSchemeStart).ok());
}

// Found by fuzzing: the relative states read the base URL, so entering them through a state
// override without one must fail rather than read a null base.
TEST(StateOverride, RelativeStatesWithoutBaseFail) {
  for (const url::State state : {url::State::kRelative, url::State::kRelativeSlash,
                                 url::State::kSpecialRelativeOrAuthority}) {
    url::Url u;
    const auto result = url::basic_parse("//x/y", nullptr, u, state);
    ASSERT_FALSE(result.ok()) << static_cast<int>(state);
    EXPECT_EQ(result.error().reason, "missing-scheme-non-relative-URL");
  }
  // With a base they run as usual.
  const auto base = parse_exact("https://h/a/b");
  url::Url u;
  ASSERT_TRUE(url::basic_parse("c", &*base, u, url::State::kRelative).ok());
  EXPECT_EQ(u.href(), "https://h/a/c");
}

TEST(BasicParse, WithoutStateOverrideReplacesTheRecord) {
  url::Url u;
  u.username = "left over";
  ASSERT_TRUE(url::basic_parse("  https://h/ ", nullptr, u, std::nullopt).ok());
  EXPECT_EQ(u.href(), "https://h/");
  // The record may be its own base.
  ASSERT_TRUE(url::basic_parse("x/../y", &u, u, std::nullopt).ok());
  EXPECT_EQ(u.href(), "https://h/y");
}

TEST(PercentEncode, Sets) {
  const std::string all = " \"#$%&'()*+,/:;<=>?@[\\]^`{|}~\x7f\xc3\xa9";
  struct {
    url::EncodeSet set;
    const char* expected;
  } cases[] = {
      {url::EncodeSet::kC0Control, " \"#$%&'()*+,/:;<=>?@[\\]^`{|}~%7F%C3%A9"},
      {url::EncodeSet::kFragment, "%20%22#$%&'()*+,/:;%3C=%3E?@[\\]^%60{|}~%7F%C3%A9"},
      {url::EncodeSet::kQuery, "%20%22%23$%&'()*+,/:;%3C=%3E?@[\\]^`{|}~%7F%C3%A9"},
      {url::EncodeSet::kSpecialQuery, "%20%22%23$%&%27()*+,/:;%3C=%3E?@[\\]^`{|}~%7F%C3%A9"},
      {url::EncodeSet::kPath, "%20%22%23$%&'()*+,/:;%3C=%3E%3F@[\\]%5E%60%7B|%7D~%7F%C3%A9"},
      {url::EncodeSet::kUserinfo,
       "%20%22%23$%&'()*+,%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~%7F%C3%A9"},
      {url::EncodeSet::kComponent,
       "%20%22%23%24%25%26'()*%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~%7F%C3%A9"},
      {url::EncodeSet::kFormUrlencoded,
       "%20%22%23%24%25%26%27%28%29*%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E%7F"
       "%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url::utf8_percent_encode(all, c.set), c.expected) << static_cast<int>(c.set);
  }
  EXPECT_EQ(url::utf8_percent_encode("a b+c", url::EncodeSet::kFormUrlencoded, true), "a+b%2Bc");
  EXPECT_TRUE(url::in_encode_set(U'é', url::EncodeSet::kC0Control));
  EXPECT_FALSE(url::in_encode_set(U'a', url::EncodeSet::kFormUrlencoded));
}

TEST(PercentDecode, KeepsMalformedEscapes) {
  EXPECT_EQ(url::percent_decode("%25%s%1G"), "%%s%1G");
  EXPECT_EQ(url::percent_decode("\xE2\x80\xBD%25%2E"), "\xE2\x80\xBD%.");
  EXPECT_EQ(url::percent_decode("%"), "%");
  EXPECT_EQ(url::percent_decode("%4"), "%4");
  EXPECT_EQ(url::percent_decode("%ff"), "\xff");
}

TEST(Host, ParsesAndSerializes) {
  struct {
    const char* input;
    bool is_opaque;
    url::HostKind kind;
    const char* serialized;
  } cases[] = {
      {"EXAMPLE.COM", false, url::HostKind::kDomain, "example.com"},
      {"EXAMPLE.COM", true, url::HostKind::kOpaque, "EXAMPLE.COM"},
      {"fa\xc3\x9f.example", false, url::HostKind::kDomain, "xn--fa-hia.example"},
      {"fa\xc3\x9f.example", true, url::HostKind::kOpaque, "fa%C3%9F.example"},
      {"0", false, url::HostKind::kIPv4, "0.0.0.0"},
      {"0xffffffff", false, url::HostKind::kIPv4, "255.255.255.255"},
      {"192.0x00A80001", false, url::HostKind::kIPv4, "192.168.0.1"},
      {"[0:0::1]", false, url::HostKind::kIPv6, "[::1]"},
      {"[1:0:0:2:0:0:0:3]", false, url::HostKind::kIPv6, "[1:0:0:2::3]"},
      {"[::ffff:192.168.0.1]", true, url::HostKind::kIPv6, "[::ffff:c0a8:1]"},
      {"example.255", true, url::HostKind::kOpaque, "example.255"},
      {"", true, url::HostKind::kEmpty, ""},
  };
  for (const auto& c : cases) {
    const auto host = url::parse_host(c.input, c.is_opaque);
    ASSERT_TRUE(host.ok()) << c.input << ": " << host.error().reason;
    EXPECT_EQ(host->kind, c.kind) << c.input;
    EXPECT_EQ(url::serialize_host(*host), c.serialized) << c.input;
  }
  EXPECT_FALSE(url::parse_host("09", false).ok());
  EXPECT_FALSE(url::parse_host("example^example", false).ok());
  EXPECT_FALSE(url::parse_host("[0:0::1%5D", false).ok());
  EXPECT_FALSE(url::parse_host("", false).ok());
}

TEST(DomainToAscii, StrictAddsTheDnsRules) {
  EXPECT_EQ(*url::domain_to_ascii("B\xc3\xbc"
                                  "cher.de",
                                  false),
            "xn--bcher-kva.de");
  EXPECT_EQ(*url::domain_to_ascii("B\xc3\xbc"
                                  "cher.de",
                                  true),
            "xn--bcher-kva.de");
  // Hyphen rules, label lengths and STD3 characters only apply when strict.
  EXPECT_EQ(*url::domain_to_ascii("-x.\xc3\x9f", false), "-x.xn--zca");
  EXPECT_FALSE(url::domain_to_ascii("-x.\xc3\x9f", true).ok());
  EXPECT_EQ(*url::domain_to_ascii("a_b.\xc3\x9f", false), "a_b.xn--zca");
  EXPECT_FALSE(url::domain_to_ascii("a_b.\xc3\x9f", true).ok());
  EXPECT_FALSE(url::domain_to_ascii(std::string(64, 'a') + ".com", true).ok());
  EXPECT_TRUE(url::domain_to_ascii(std::string(64, 'a') + ".com", false).ok());
  // ASCII input is lowercased as it is, even with a label that is no valid Punycode.
  EXPECT_EQ(*url::domain_to_ascii("XN--A.Example", false), "xn--a.example");
  EXPECT_FALSE(url::domain_to_ascii("xn--a.example", true).ok());
  EXPECT_EQ(url::domain_to_ascii("a b", false).error().reason, "domain-invalid-code-point");
  EXPECT_EQ(url::domain_to_ascii("\xe2\x80\x8d", false).error().reason, "domain-to-ASCII");
}

TEST(Origin, TuplesAndOpaqueOrigins) {
  const auto a = parse_exact("https://panel.vimel.io/app");
  const auto b = parse_exact("https://PANEL.vimel.io:443/other?x");
  const auto c = parse_exact("https://panel.vimel.io:8443/");
  const auto blob = parse_exact("blob:https://panel.vimel.io/uuid");
  const auto file = parse_exact("file:///tmp/x");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && blob.ok() && file.ok());
  EXPECT_TRUE(url::origin_of(*a).same_origin(url::origin_of(*b)));
  EXPECT_FALSE(url::origin_of(*a).same_origin(url::origin_of(*c)));
  EXPECT_TRUE(url::origin_of(*a).same_origin(url::origin_of(*blob)));
  EXPECT_EQ(c->origin(), "https://panel.vimel.io:8443");
  EXPECT_EQ(blob->origin(), "https://panel.vimel.io");
  EXPECT_EQ(file->origin(), "null");
  EXPECT_FALSE(url::origin_of(*file).same_origin(url::origin_of(*file)));
}

TEST(ReplaceInvalidUtf8, FollowsTheEncodingStandard) {
  EXPECT_EQ(url::replace_invalid_utf8("plain \xc3\xa9 \xef\xbf\xbd"),
            "plain \xc3\xa9 \xef\xbf\xbd");
  // One U+FFFD per maximal ill-formed subsequence; surrogates and overlong forms are ill-formed.
  EXPECT_EQ(url::replace_invalid_utf8("\xff"), "\xef\xbf\xbd");
  EXPECT_EQ(url::replace_invalid_utf8("\xe2\x82"), "\xef\xbf\xbd");
  EXPECT_EQ(url::replace_invalid_utf8("\xe2\x82x"), "\xef\xbf\xbdx");
  EXPECT_EQ(url::replace_invalid_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(url::replace_invalid_utf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(url::replace_invalid_utf8("\xf4\x90\x80\x80"),
            "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  // The parser reads raw bytes the same way.
  const auto parsed = parse_exact("https://h/\xff");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->pathname(), "/%EF%BF%BD");
}

// The parser appends whole runs of bytes (a path's clean segments at once, a query or fragment
// up to the next byte to encode) and reads the host in place. Each case puts something the
// runs must stop at where a run starts, ends, or meets another.
TEST(Parse, RunsStopWhereTheStandardRewrites) {
  struct {
    const char* input;
    const char* href;
  } cases[] = {
      // Dot segments at the start, in the middle and at the end of a path taken at once.
      {"https://h/./a/b", "https://h/a/b"},
      {"https://h/a/./b/../c", "https://h/a/c"},
      {"https://h/a/b/..", "https://h/a/"},
      {"https://h/a/.%2E/b", "https://h/b"},
      {"https://h/a/%2e", "https://h/a/"},
      // A segment that starts with "%" or "." without being a dot segment.
      {"https://h/a/%41b/.c/..d", "https://h/a/%41b/.c/..d"},
      // A byte to encode at the start, in the middle and at the end of a segment.
      {"https://h/ a/b", "https://h/%20a/b"},
      {"https://h/a/b c/d", "https://h/a/b%20c/d"},
      {"https://h/a/b\x7f", "https://h/a/b%7F"},
      {"https://h/a/{}/b", "https://h/a/%7B%7D/b"},
      // Empty segments, a trailing slash, and the end of the path at "?" and "#".
      {"https://h//a//", "https://h//a//"},
      {"https://h/a/b/?q", "https://h/a/b/?q"},
      {"https://h/a/b#f", "https://h/a/b#f"},
      // "\" ends a segment of a special URL only.
      {"https://h/a\\b\\..\\c", "https://h/a/c"},
      {"sc://h/a\\b/c", "sc://h/a\\b/c"},
      // A file URL's drive letter, which the whole-path run leaves to the segment logic.
      {"file:///C|/a/b", "file:///C:/a/b"},
      {"file:///C:/../x", "file:///C:/x"},
      {"file://C|/a", "file:///C:/a"},
      // Query and fragment runs, and what each set encodes there.
      {"https://h/?a b'c#d e`f", "https://h/?a%20b%27c#d%20e%60f"},
      {"sc://h/?a'b", "sc://h/?a'b"},
      {"https://h/?##", "https://h/?##"},
      // An opaque path keeps spaces except the one before "?" or "#".
      {"mailto:a b ?x", "mailto:a b%20?x"},
      {"mailto:a\x01 b #x", "mailto:a%01 b%20#x"},
      // The authority: "@" after what looks like a host, and a port after it.
      {"https://u:p@h/", "https://u:p@h/"},
      {"https://a@b@c/", "https://a%40b@c/"},
      {"https://u s:p:w@h:8080/", "https://u%20s:p%3Aw@h:8080/"},
      {"https://h:/x", "https://h/x"},
      {"https://[::1]:8/", "https://[::1]:8/"},
      {"sc://[::1]:8/", "sc://[::1]:8/"},
      {"https://h:8080@x/", "https://h:8080@x/"},
      {"https://EXAMPLE.org.:443/", "https://example.org./"},
      {"https://www.acme-delta.co.uk/x", "https://www.acme-delta.co.uk/x"},
      {"sc://H%41st:1/", "sc://H%41st:1/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
  };
  for (const auto& c : cases) {
    const auto result = parse_exact(c.input);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error().reason;
    EXPECT_EQ(result->href(), c.href) << c.input;
  }
}

// Input with non-ASCII code points, tabs or newlines is read from a repaired copy; everything
// else is read in place. Both must give the same record.
TEST(Parse, MixedAsciiAndNonAscii) {
  struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"https://h/\xc3\xa9/a?\xc3\xa9#\xc3\xa9", "https://h/%C3%A9/a?%C3%A9#%C3%A9"},
      {"https://b\xc3\xbc"
       "cher.example/\xe6\x97\xa5",
       "https://xn--bcher-kva.example/%E6%97%A5"},
      {"sc://b\xc3\xbc"
       "cher/",
       "sc://b%C3%BCcher/"},
      {"https://h\tx/a\nb\r?c\td", "https://hx/ab?cd"},
      {"https://h/a\t\xc3\xa9", "https://h/a%C3%A9"},
      // Ill-formed UTF-8 becomes U+FFFD before tabs are removed, so a tab inside a sequence
      // leaves both halves ill-formed.
      {"https://h/\xc3\t\xa9", "https://h/%EF%BF%BD%EF%BF%BD"},
      {"https://h/\xff?\xe2\x82#\xc0", "https://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD"},
      {"mailto:\xc3\xa9 x", "mailto:%C3%A9 x"},
  };
  for (const auto& c : cases) {
    const auto result = parse_exact(c.input);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error().reason;
    EXPECT_EQ(result->href(), c.href) << c.input;
  }
}

// The check for input that can be read in place looks at eight bytes at a time: a tab, a
// newline or a non-ASCII byte at every position, across those words and in the tail after them,
// must still be found.
TEST(Parse, TabsAndNonAsciiFoundAtEveryPosition) {
  const std::string path = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string plain = "https://h/" + path;
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    for (const char* inserted : {"\t", "\n", "\r"}) {
      std::string input = plain;
      input.insert(at, inserted);
      const auto result = parse_exact(input);
      ASSERT_TRUE(result.ok()) << at;
      EXPECT_EQ(result->href(), "https://h/" + path) << "at " << at;
    }
  }
  for (std::size_t at = 0; at <= path.size(); ++at) {
    std::string input = plain;
    input.insert(10 + at, "\xc3\xa9");
    std::string expected = "https://h/" + path;
    expected.insert(10 + at, "%C3%A9");
    const auto result = parse_exact(input);
    ASSERT_TRUE(result.ok()) << at;
    EXPECT_EQ(result->href(), expected) << "at " << at;
  }
}

// Long components: runs much longer than any buffer the parser starts with, with bytes to
// encode spread through them.
TEST(Parse, LongInput) {
  std::string segment, encoded_segment;
  for (int i = 0; i < 2000; ++i) {
    segment += (i % 97 == 0) ? ' ' : static_cast<char>('a' + i % 26);
    encoded_segment += (i % 97 == 0) ? "%20" : std::string(1, static_cast<char>('a' + i % 26));
  }
  std::string input = "https://" + std::string(200, 'h') + ".example";
  std::string href = input;
  for (int s = 0; s < 20; ++s) {
    input += "/" + segment;
    href += "/" + encoded_segment;
  }
  input += "?" + segment + "#" + segment;
  href += "?" + encoded_segment + "#" + encoded_segment;
  const auto result = parse_exact(input);
  ASSERT_TRUE(result.ok()) << result.error().reason;
  EXPECT_EQ(result->href(), href);
  EXPECT_EQ(result->path.size(), 20u);
  EXPECT_EQ(result->path[19], encoded_segment);
}

TEST(Parse, RelativePathsAgainstABase) {
  const auto base = parse_exact("https://h/x/y/z?q");
  ASSERT_TRUE(base.ok());
  struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"a/b/../c", "https://h/x/y/a/c"},
      {"./a", "https://h/x/y/a"},
      {"../../../../a", "https://h/a"},
      {"a b/c", "https://h/x/y/a%20b/c"},
      {"..", "https://h/x/"},
  };
  for (const auto& c : cases) {
    const auto result = parse_exact(c.input, &*base);
    ASSERT_TRUE(result.ok()) << c.input;
    EXPECT_EQ(result->href(), c.href) << c.input;
  }
}

// Percent-encoding works on runs of bytes; the standard defines it code point by code point.
// For every set, each ASCII code point and a few longer ones, alone and between other text,
// come out as the definition says.
TEST(PercentEncode, RunsAgreeWithTheDefinitionForEverySet) {
  const auto encode_one = [](char32_t c, url::EncodeSet set) {
    std::string utf8;
    if (c < 0x80) {
      utf8 = std::string(1, static_cast<char>(c));
    } else if (c < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    }
    if (!url::in_encode_set(c, set)) return std::make_pair(utf8, utf8);
    std::string encoded;
    for (char byte : utf8) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(byte);
      encoded += {'%', kHex[b >> 4], kHex[b & 0xF]};
    }
    return std::make_pair(utf8, encoded);
  };
  std::vector<char32_t> code_points;
  for (char32_t c = 0; c < 0x80; ++c) code_points.push_back(c);
  code_points.insert(code_points.end(), {U'\u00e9', U'\u07ff', U'\u0800', U'\u65e5'});
  for (int s = 0; s <= static_cast<int>(url::EncodeSet::kFormUrlencoded); ++s) {
    const auto set = static_cast<url::EncodeSet>(s);
    std::string all, all_expected;
    for (char32_t c : code_points) {
      const auto [text, expected] = encode_one(c, set);
      all += text;
      all_expected += expected;
      EXPECT_EQ(url::utf8_percent_encode(text, set), expected) << s << " " << int(c);
      EXPECT_EQ(url::utf8_percent_encode("ab" + text + "cd", set), "ab" + expected + "cd")
          << s << " " << int(c);
    }
    EXPECT_EQ(url::utf8_percent_encode(all, set), all_expected) << s;
  }
}

TEST(Path, KeepsSegmentsAsTheSerialization) {
  url::Path path;
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(path.size(), 0u);
  EXPECT_EQ(path.begin(), path.end());
  path.push_back("a");
  path.push_back("");
  path.push_back("c%20d");
  EXPECT_EQ(path.serialized(), "/a//c%20d");
  EXPECT_EQ(path.size(), 3u);
  EXPECT_EQ(path[1], "");
  EXPECT_EQ(path.front(), "a");
  EXPECT_EQ(path.back(), "c%20d");
  EXPECT_EQ(std::vector<std::string_view>(path.begin(), path.end()),
            (std::vector<std::string_view>{"a", "", "c%20d"}));
  EXPECT_EQ(path, (url::Path{"a", "", "c%20d"}));
  path.pop_back();
  path.pop_back();
  EXPECT_EQ(path, url::Path{"a"});
  path.pop_back();
  path.pop_back();  // an empty path stays empty
  EXPECT_TRUE(path.empty());
  // One empty segment is not the empty path.
  EXPECT_NE(url::Path{""}, url::Path{});
  EXPECT_EQ(url::Path{""}.size(), 1u);
}

}  // namespace
