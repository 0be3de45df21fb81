// The web-platform-tests URL data (urltestdata.json and toascii.json, kept in tests/data/wpt)
// against the parser. The files are read when the tests are listed and run; a missing or
// unreadable file is one failing test that names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/url.hpp"

namespace {

namespace url = shell::url;
using nlohmann::json;

const std::filesystem::path kDataDir = std::filesystem::path(VIMEL_TESTDATA_DIR) / "url";

// The input in a heap buffer of exactly its size, without terminator, so that the address
// sanitizer reports any read past its end.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string& text)
      : size_(text.size()), bytes_(new char[text.size()]) {
    std::copy(text.begin(), text.end(), bytes_.get());
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

shell::Result<url::Url, url::ParseError> parse_exact(const std::string& input,
                                                     const url::Url* base = nullptr) {
  const ExactBuffer buffer(input);
  return url::parse(buffer.view(), base);
}

// One case of a data file, or a placeholder that fails with the reason why there are none.
struct DataCase {
  std::size_t index = 0;  // position in the file's array, comments included
  json data;
  std::string load_error;
};

std::vector<DataCase> load_cases(const std::string& file) {
  const std::filesystem::path path = kDataDir / file;
  std::ifstream in(path);
  if (!in) return {DataCase{0, json(), "test data not found: " + path.string()}};
  json all;
  try {
    all = json::parse(in);
  } catch (const json::exception& e) {
    return {DataCase{0, json(), "test data unreadable: " + path.string() + ": " + e.what()}};
  }
  std::vector<DataCase> cases;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].is_object()) cases.push_back(DataCase{i, all[i], ""});  // strings are comments
  }
  return cases;
}

// Shown by GoogleTest for a failing case instead of the object's bytes.
void PrintTo(const DataCase& c, std::ostream* os) {
  *os << (c.load_error.empty() ? c.data.dump() : c.load_error);
}

std::string case_name(const testing::TestParamInfo<DataCase>& info) {
  if (!info.param.load_error.empty()) return "data_missing";
  return "entry_" + std::to_string(info.param.index);
}

std::string describe(const json& c) {
  std::string text = "input " + c.at("input").dump();
  if (c.contains("base")) text += ", base " + c.at("base").dump();
  return text;
}

// ---- urltestdata.json ------------------------------------------------------------------------

class UrlTestData : public testing::TestWithParam<DataCase> {};

TEST_P(UrlTestData, ParsesAsExpected) {
  const DataCase& param = GetParam();
  if (!param.load_error.empty()) FAIL() << param.load_error;
  const json& c = param.data;
  SCOPED_TRACE(describe(c));

  std::optional<url::Url> base;
  if (c.contains("base") && !c.at("base").is_null()) {
    auto parsed_base = parse_exact(c.at("base").get<std::string>());
    ASSERT_TRUE(parsed_base.ok()) << "base does not parse: " << parsed_base.error().reason;
    base = std::move(parsed_base).value();
  }
  const auto result = parse_exact(c.at("input").get<std::string>(), base ? &*base : nullptr);

  if (c.value("failure", false)) {
    EXPECT_FALSE(result.ok()) << "parsed as " << result->href() << " but must fail";
    return;
  }
  ASSERT_TRUE(result.ok()) << "failed with " << result.error().reason;
  const url::Url& u = *result;
  EXPECT_EQ(u.href(), c.at("href").get<std::string>()) << "href";
  if (c.contains("origin")) {
    EXPECT_EQ(u.origin(), c.at("origin").get<std::string>()) << "origin";
  }
  EXPECT_EQ(u.protocol(), c.at("protocol").get<std::string>()) << "protocol";
  EXPECT_EQ(u.username_api(), c.at("username").get<std::string>()) << "username";
  EXPECT_EQ(u.password_api(), c.at("password").get<std::string>()) << "password";
  EXPECT_EQ(u.host_api(), c.at("host").get<std::string>()) << "host";
  EXPECT_EQ(u.hostname(), c.at("hostname").get<std::string>()) << "hostname";
  EXPECT_EQ(u.port_api(), c.at("port").get<std::string>()) << "port";
  EXPECT_EQ(u.pathname(), c.at("pathname").get<std::string>()) << "pathname";
  EXPECT_EQ(u.search(), c.at("search").get<std::string>()) << "search";
  EXPECT_EQ(u.hash(), c.at("hash").get<std::string>()) << "hash";

  // The serializer's promise: parsing the href again gives the same href.
  const auto reparsed = parse_exact(u.href());
  ASSERT_TRUE(reparsed.ok()) << "href does not parse again: " << reparsed.error().reason;
  EXPECT_EQ(reparsed->href(), u.href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, testing::ValuesIn(load_cases("urltestdata.json")),
                         case_name);

// ---- toascii.json ----------------------------------------------------------------------------
// As web-platform-tests use it: each input is the host of "https://<input>/x", through the
// parser and through the URL API's host and hostname setters on "https://x/x" (the basic URL
// parser with the host or hostname state override, leaving the URL unchanged on failure).

class ToAsciiData : public testing::TestWithParam<DataCase> {};

// The URL API's host and hostname setters (https://url.spec.whatwg.org/#dom-url-host).
url::Url after_setter(const url::Url& original, const std::string& value, url::State state) {
  url::Url copy = original;
  const ExactBuffer buffer(value);
  if (!url::basic_parse(buffer.view(), nullptr, copy, state).ok()) return original;
  return copy;
}

TEST_P(ToAsciiData, HostAsExpected) {
  const DataCase& param = GetParam();
  if (!param.load_error.empty()) FAIL() << param.load_error;
  const json& c = param.data;
  SCOPED_TRACE(describe(c));
  const std::string input = c.at("input").get<std::string>();
  const json& output = c.at("output");

  const auto result = parse_exact("https://" + input + "/x");
  const auto start = parse_exact("https://x/x");
  ASSERT_TRUE(start.ok());
  const url::Url via_host = after_setter(*start, input, url::State::kHost);
  const url::Url via_hostname = after_setter(*start, input, url::State::kHostname);

  if (output.is_null()) {
    EXPECT_FALSE(result.ok()) << "parsed with host " << result->host_api() << " but must fail";
    EXPECT_EQ(via_host.host_api(), "x") << "host setter";
    EXPECT_EQ(via_hostname.hostname(), "x") << "hostname setter";
    return;
  }
  const std::string expected = output.get<std::string>();
  ASSERT_TRUE(result.ok()) << "failed with " << result.error().reason;
  EXPECT_EQ(result->host_api(), expected);
  EXPECT_EQ(result->hostname(), expected);
  EXPECT_EQ(result->pathname(), "/x");
  EXPECT_EQ(result->href(), "https://" + expected + "/x");
  EXPECT_EQ(via_host.host_api(), expected) << "host setter";
  EXPECT_EQ(via_hostname.hostname(), expected) << "hostname setter";
}

// Which inputs also go to domain to ASCII directly: those that the URL parser hands over
// unchanged, i.e. without a code point that ends or splits the host ("/?#\@:[]"), without "%"
// (the host parser percent-decodes first) and whose expected result does not end in a number
// (the host parser would read it as an IPv4 address instead).
bool is_plain_domain_case(const std::string& input, const json& output) {
  if (input.find_first_of("/?#\\@:[]%") != std::string::npos) return false;
  if (output.is_null()) return true;
  const std::string text = output.get<std::string>();
  const std::string last =
      text.substr(text.find_last_of('.') == std::string::npos ? 0 : text.find_last_of('.') + 1);
  return last.empty() || last.find_first_not_of("0123456789") != std::string::npos;
}

TEST_P(ToAsciiData, DomainToAsciiAsExpected) {
  const DataCase& param = GetParam();
  if (!param.load_error.empty()) FAIL() << param.load_error;
  const json& c = param.data;
  SCOPED_TRACE(describe(c));
  const std::string input = c.at("input").get<std::string>();
  const json& output = c.at("output");
  if (!is_plain_domain_case(input, output)) {
    GTEST_SKIP() << "input is not handed to domain to ASCII unchanged";
  }
  const ExactBuffer buffer(input);
  const auto result = url::domain_to_ascii(buffer.view(), false);
  if (output.is_null()) {
    EXPECT_FALSE(result.ok()) << "gave " << *result << " but must fail";
  } else {
    ASSERT_TRUE(result.ok()) << "failed with " << result.error().reason;
    EXPECT_EQ(*result, output.get<std::string>());
  }
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiData, testing::ValuesIn(load_cases("toascii.json")),
                         case_name);

}  // namespace
