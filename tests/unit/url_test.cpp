// Unit tests of the URL parser beyond the web-platform-tests data: the failure reasons that the
// program's start-up message carries, the state overrides that the pattern matcher relies on,
// the percent-encode sets, hosts, origins and the UTF-8 repair of outside input.
#include "shell/url.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace url = shell::url;

// Parses from a heap buffer of exactly the input's size, so the sanitizer sees over-reads.
shell::Result<url::Url, url::ParseError> parse_exact(const std::string& input,
                                                     const url::Url* base = nullptr) {
  // The copy has no terminating NUL, so a parser that looks for one reads outside the allocation.
  // It is also freed on return, which means the record handed back has to own its strings and must
  // not point into the input. Empty input gives a zero-length array, from which not even one byte
  // may be read.
  std::unique_ptr<char[]> bytes(new char[input.size()]);
  std::copy(input.begin(), input.end(), bytes.get());
  return url::parse(std::string_view(bytes.get(), input.size()), base);
}

// The input is a C string and ends at its first NUL, so a case with an embedded NUL would need
// another type.
struct ReasonCase {
  const char* input;
  const char* reason;
};

// Has no state of its own; it exists to give TEST_P its parameter type.
class FailureReason : public testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReason, NamesTheValidationError) {
  const auto result = parse_exact(GetParam().input);
  // If the input parses after all, the message shows what it was turned into. The assertion also
  // protects the next check, which reads the error.
  ASSERT_FALSE(result.ok()) << GetParam().input << " parsed as " << result->href();
  EXPECT_EQ(result.error().reason, GetParam().reason);
}

// Several rows depend on which rule applies first. With no base, text without a scheme has nothing
// to resolve against, so even "http" fails that way. A last label that is a number makes the whole
// host an IPv4 address, so "test.42" fails for its word and not as a domain. Only the last IPv4
// part may exceed 255, so the 4000 in third place is out of range. Ports end at 65535, and the
// twenty-digit one must not wrap back into range.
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
                    ReasonCase{"https://#fragment", "host-missing"}));

TEST(Parse, RelativeAgainstBase) {
  // The base path has one directory, "app", and a last segment, "volunteer", that relative input
  // replaces. Three ".." steps therefore stop at the root instead of failing. Empty input and a
  // lone fragment keep the base's query; a new path or query drops it.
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
  // Spaces are stripped only at the ends, whereas tabs and line feeds are removed wherever they
  // stand, here even between host and path.
  const auto result = parse_exact(" \t HTTPS://Panel.VIMEL.io\n/app ");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->scheme, "https");
  EXPECT_EQ(result->href(), "https://panel.vimel.io/app");
  EXPECT_TRUE(result->is_special());
}

TEST(Parse, RecordFields) {
  // The fields hold bare values without their delimiters, so there is no "@", "?" or "#" to strip
  // when reading them.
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
  EXPECT_EQ(u.path, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(u.query, "q");
  EXPECT_EQ(u.fragment, "f");
  // The second argument leaves the fragment out; user name and password are still written.
  EXPECT_EQ(url::serialize(u, true), "https://u:p@h.example:444/a/b?q");
  EXPECT_EQ(url::serialize_path(u), "/a/b");

  // Without a slash after the scheme the rest is kept as one string and not split into segments.
  // Code that walks the path list must check has_opaque_path first. There is no host, so the
  // origin is "null".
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
  // The default port is stored as no port at all, not as 443, so both spellings give the same
  // record. Code that needs a number has to ask default_port, which has no answer for an unknown
  // scheme.
  EXPECT_FALSE(result->port.has_value());
  EXPECT_EQ(result->host_api(), "h");
  EXPECT_EQ(url::default_port("wss"), 443);
  EXPECT_EQ(url::default_port("foo"), std::nullopt);
}

// The canonicalization steps of URL patterns run the parser with a state override on a dummy
// record (a fresh one, or one parsed from a special URL), the way the URL API's setters do.
TEST(StateOverride, CanonicalizesComponents) {
  // The start record decides the outcome. A fresh one has no scheme and so is not special: its
  // host is opaque and keeps its capitals, and port 80 stays because no default is known. On the
  // https record "0443" becomes 443 and vanishes as the default. With a state override a "#" in a
  // query does not begin a fragment but is encoded as %23. The readers are plain function
  // pointers, so their lambdas cannot capture anything.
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
    // Starting in a later state skips the earlier ones that would have marked the path as opaque
    // or created an empty query or fragment, so the caller has to do it. The readers for the last
    // two also dereference the optional.
    if (c.state == url::State::kOpaquePath) u.has_opaque_path = true;
    if (c.state == url::State::kQuery) u.query = std::string();
    if (c.state == url::State::kFragment) u.fragment = std::string();
    const auto result = url::basic_parse(c.input, nullptr, u, c.state);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error().reason;
    EXPECT_EQ(c.read(u), c.expected) << c.input;
  }
}

TEST(StateOverride, SettersFailOrStopAsTheStandardSays) {
  // The steps below change one record in turn, so their order matters: the port step replaces the
  // 9 left by the host step, and the scheme steps rely on the record still being https.
  const auto start = parse_exact("https://user@h.example:8080/p");
  ASSERT_TRUE(start.ok());

  url::Url u = *start;
  // A hostname never takes a port.
  EXPECT_FALSE(url::basic_parse("other:1", nullptr, u, url::State::kHostname).ok());
  // The host setter does, and keeps what follows the host out of it.
  ASSERT_TRUE(url::basic_parse("other.example:9/ignored", nullptr, u, url::State::kHost).ok());
  // The user name and path survive and only host and port are replaced; "/ignored" ends the host
  // input without reaching the path.
  EXPECT_EQ(u.href(), "https://user@other.example:9/p");
  // An empty port in a setter is a failure; a port is parsed up to the first non-digit.
  EXPECT_FALSE(url::basic_parse("", nullptr, u, url::State::kPort).ok());
  ASSERT_TRUE(url::basic_parse("1234abc", nullptr, u, url::State::kPort).ok());
  // Parsing stops at the "a" and keeps the digits before it, so trailing junk does not make this a
  // failure.
  EXPECT_EQ(u.port, 1234);
  // A special scheme cannot become a non-special one: the parser returns without a change.
  ASSERT_TRUE(url::basic_parse("foo:", nullptr, u, url::State::kSchemeStart).ok());
  // The call above reported success, so success alone does not tell a caller that the scheme
  // changed.
  EXPECT_EQ(u.scheme, "https");
  // Changing to another special scheme drops a port that is its default.
  u.port = 80;
  // Port 80 was legitimate for https. It is dropped only because it is the default of the scheme
  // being set.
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
    // A fresh record for each state, so one attempt cannot influence the next.
    url::Url u;
    const auto result = url::basic_parse("//x/y", nullptr, u, state);
    ASSERT_FALSE(result.ok()) << static_cast<int>(state);
    // The same reason as for ordinary relative input without a base, so callers need no extra case
    // for it.
    EXPECT_EQ(result.error().reason, "missing-scheme-non-relative-URL");
  }
  // With a base they run as usual.
  const auto base = parse_exact("https://h/a/b");
  url::Url u;
  ASSERT_TRUE(url::basic_parse("c", &*base, u, url::State::kRelative).ok());
  // The scheme and host come from the base, since the record had none, and "c" takes the place of
  // the last segment "b".
  EXPECT_EQ(u.href(), "https://h/a/c");
}

TEST(BasicParse, WithoutStateOverrideReplacesTheRecord) {
  url::Url u;
  // Left in place on purpose: without a state override the parser must start from an empty record,
  // otherwise this name would show up in the address below.
  u.username = "left over";
  ASSERT_TRUE(url::basic_parse("  https://h/ ", nullptr, u, std::nullopt).ok());
  EXPECT_EQ(u.href(), "https://h/");
  // The record may be its own base.
  ASSERT_TRUE(url::basic_parse("x/../y", &u, u, std::nullopt).ok());
  // Base and output are the same object here, so the parser may not clear the output before it has
  // finished with the base. The "x" segment is removed again by "..", which leaves "/y".
  EXPECT_EQ(u.href(), "https://h/y");
}

TEST(PercentEncode, Sets) {
  // Each expected string covers the full input, so it shows what a set leaves alone as well as
  // what it encodes. The sets are not simply nested: the fragment set encodes the backtick but not
  // "#", and the query set does the opposite. Only the component and form sets encode "%" itself;
  // the others leave existing escapes as they are. The last character is two bytes in UTF-8 and
  // becomes two escapes.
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
  // The last argument turns a space into "+". A real plus sign becomes %2B, so the two can still
  // be told apart.
  EXPECT_EQ(url::utf8_percent_encode("a b+c", url::EncodeSet::kFormUrlencoded, true), "a+b%2Bc");
  // Membership is asked for a code point and not a byte, and anything beyond ASCII belongs even to
  // the smallest set.
  EXPECT_TRUE(url::in_encode_set(U'é', url::EncodeSet::kC0Control));
  EXPECT_FALSE(url::in_encode_set(U'a', url::EncodeSet::kFormUrlencoded));
}

TEST(PercentDecode, KeepsMalformedEscapes) {
  // An escape needs two hex digits. "%s" and "%1G" lack them and stay as written, and so does an
  // escape cut off by the end of the text.
  EXPECT_EQ(url::percent_decode("%25%s%1G"), "%%s%1G");
  EXPECT_EQ(url::percent_decode("\xE2\x80\xBD%25%2E"), "\xE2\x80\xBD%.");
  EXPECT_EQ(url::percent_decode("%"), "%");
  EXPECT_EQ(url::percent_decode("%4"), "%4");
  // The result is raw bytes and need not be valid UTF-8, so it has to be repaired or checked
  // before use as text.
  EXPECT_EQ(url::percent_decode("%ff"), "\xff");
}

TEST(Host, ParsesAndSerializes) {
  // The flag chooses between domain and opaque parsing, but brackets mean IPv6 either way. In IPv4
  // the last part fills all the bytes that remain: in "192.0x00A80001" the value A80001 supplies
  // 168, 0 and 1. When an IPv6 address is written, the longest run of zeros is shortened, so the
  // run of three is chosen over the run of two. An embedded IPv4 tail comes back in hex, 192.168
  // as c0a8.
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
  // The leading zero announces octal, where 9 is not a digit, so this fails as a number and does
  // not fall back to a domain.
  EXPECT_FALSE(url::parse_host("09", false).ok());
  EXPECT_FALSE(url::parse_host("example^example", false).ok());
  // The escaped bracket is not decoded first, so the address counts as unclosed.
  EXPECT_FALSE(url::parse_host("[0:0::1%5D", false).ok());
  // An empty host is accepted only on the opaque path, as in the last table row.
  EXPECT_FALSE(url::parse_host("", false).ok());
}

TEST(DomainToAscii, StrictAddsTheDnsRules) {
  // The literal is split because a hex escape takes in all the hex digits that follow it: the "c"
  // of "cher" would otherwise become part of the byte BC.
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
  // A label may have 63 characters, so 64 is the first length that strict mode refuses and the
  // lenient mode lets through.
  EXPECT_FALSE(url::domain_to_ascii(std::string(64, 'a') + ".com", true).ok());
  EXPECT_TRUE(url::domain_to_ascii(std::string(64, 'a') + ".com", false).ok());
  // ASCII input is lowercased as it is, even with a label that is no valid Punycode.
  EXPECT_EQ(*url::domain_to_ascii("XN--A.Example", false), "xn--a.example");
  // Only strict mode decodes the "xn--" label and finds it invalid, so a lenient result does not
  // prove that a label can be shown in Unicode.
  EXPECT_FALSE(url::domain_to_ascii("xn--a.example", true).ok());
  // The two reasons differ by stage: a space survives the conversion and is then found to be
  // forbidden in a domain, while a lone zero-width joiner makes the conversion itself fail.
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
  // Scheme, host and port are compared after parsing, so the capitals and the written-out 443 make
  // no difference, and path and query are not considered. Port 8443 is enough to make the next
  // pair differ.
  EXPECT_TRUE(url::origin_of(*a).same_origin(url::origin_of(*b)));
  EXPECT_FALSE(url::origin_of(*a).same_origin(url::origin_of(*c)));
  // A blob address takes its origin from the address held in its path.
  EXPECT_TRUE(url::origin_of(*a).same_origin(url::origin_of(*blob)));
  EXPECT_EQ(c->origin(), "https://panel.vimel.io:8443");
  EXPECT_EQ(blob->origin(), "https://panel.vimel.io");
  EXPECT_EQ(file->origin(), "null");
  // An opaque origin does not match even one taken from the same record, so comparing a file
  // address with itself must not be used as a test of identity.
  EXPECT_FALSE(url::origin_of(*file).same_origin(url::origin_of(*file)));
}

TEST(ReplaceInvalidUtf8, FollowsTheEncodingStandard) {
  EXPECT_EQ(url::replace_invalid_utf8("plain \xc3\xa9 \xef\xbf\xbd"),
            "plain \xc3\xa9 \xef\xbf\xbd");
  // One U+FFFD per maximal ill-formed subsequence; surrogates and overlong forms are ill-formed.
  EXPECT_EQ(url::replace_invalid_utf8("\xff"), "\xef\xbf\xbd");
  EXPECT_EQ(url::replace_invalid_utf8("\xe2\x82"), "\xef\xbf\xbd");
  // Only the broken sequence is replaced; the "x" that interrupted it is kept and read as a
  // character of its own.
  EXPECT_EQ(url::replace_invalid_utf8("\xe2\x82x"), "\xef\xbf\xbdx");
  // After ED the second byte may not exceed 9F, so A0 breaks the sequence at once and the three
  // bytes are replaced one by one.
  EXPECT_EQ(url::replace_invalid_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(url::replace_invalid_utf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(url::replace_invalid_utf8("\xf4\x90\x80\x80"),
            "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  // The parser reads raw bytes the same way.
  const auto parsed = parse_exact("https://h/\xff");
  ASSERT_TRUE(parsed.ok());
  // The stray byte is first repaired to U+FFFD and only then percent-encoded, so the path shows
  // the three bytes EF BF BD and not %FF.
  EXPECT_EQ(parsed->pathname(), "/%EF%BF%BD");
}

}  // namespace
