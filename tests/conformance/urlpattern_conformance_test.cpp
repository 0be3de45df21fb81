// Conformance of the URL pattern code with the web-platform-tests cases in
// urlpatterntestdata.json (kept in tests/data/wpt), read when the tests are listed and run. A
// missing or unreadable file is one failing test that names it.
//
// Which cases are selected (a rule over the case data, never a list of cases):
//  1. A case whose pattern (the constructor string, or any component of the init other than
//     baseURL) contains "(" that no backslash escapes uses a regular-expression group, which the
//     matcher does not support; it is skipped.
//  2. A case that passes an init together with a base URL string (to the constructor or to
//     exec) is a call the typed interface cannot express (an init carries its own base URL); it
//     is skipped.
// Every other case runs. What it checks follows the data's own harness: an "error" expectation
// means the pattern must not compile; otherwise every component's pattern string is compared
// (given in expected_obj, or derived from the constructor arguments as the harness derives it),
// and the match result (null: no match) with each component's input and groups (null: a group
// without a value). The result's `inputs` list is not compared: the interface does not echo its
// arguments back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/url.hpp"
#include "shell/url_pattern.hpp"

namespace {

using nlohmann::json;
using shell::urlpattern::CompileOptions;
using shell::urlpattern::Component;
using shell::urlpattern::Init;
using shell::urlpattern::kComponents;
using shell::urlpattern::MatchResult;
using shell::urlpattern::UrlPattern;

// Copies text into a heap buffer of exactly its size, so that the address sanitizer reports any
// read past its end.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string& text)
      : size_(text.size()), data_(new char[text.size() == 0 ? 1 : text.size()]) {
    std::copy(text.begin(), text.end(), data_.get());
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

struct Case {
  size_t index = 0;
  json data;
};

// The data holds some unpaired UTF-16 surrogate escapes ("\uD83D"), which the harness's
// strings carry into the interface, where converting them to scalar values (USVString) turns
// each into U+FFFD. Doing that conversion on the JSON text lets a strict JSON parser read it.
std::string replace_unpaired_surrogate_escapes(const std::string& text) {
  auto hex_at = [&](size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int value = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
      const char c = text[k];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return -1;
      }
    }
    return value;
  };
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const int unit = hex_at(i);
    if (unit < 0) {  // another escape: copy it whole
      out.push_back(c);
      if (i + 1 < text.size()) out.push_back(text[++i]);
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    const int next = high ? hex_at(i + 6) : -1;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      i += 11;
    } else if (high || low) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(text, i, 6);
      i += 5;
    }
  }
  return out;
}

std::vector<Case> load_cases() {
  std::vector<Case> cases;
  std::ifstream in(VIMEL_URLPATTERN_TESTDATA, std::ios::binary);
  if (!in) return cases;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json all = json::parse(replace_unpaired_surrogate_escapes(text), nullptr,
                         /*allow_exceptions=*/false);
  if (!all.is_array()) return cases;
  for (size_t i = 0; i < all.size(); ++i) cases.push_back({i, all[i]});
  return cases;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> loaded = load_cases();
  return loaded;
}

// Positions into cases(); an absent data file gives one placeholder that skips.
std::vector<size_t> case_indices() {
  std::vector<size_t> indices;
  for (size_t i = 0; i < cases().size(); ++i) indices.push_back(i);
  if (indices.empty()) indices.push_back(static_cast<size_t>(-1));
  return indices;
}

bool has_unescaped_open_paren(const std::string& text) {
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '(' && backslashes % 2 == 0) return true;
    backslashes = 0;
  }
  return false;
}

// Why a case is not selected, or nullopt when it is.
std::optional<std::string> skip_reason(const json& entry) {
  const json& pattern = entry["pattern"];
  if (!pattern.empty()) {
    const json& first = pattern[0];
    std::vector<std::string> texts;
    if (first.is_string()) texts.push_back(first.get<std::string>());
    if (first.is_object()) {
      for (auto& [key, value] : first.items()) {
        if (key != "baseURL" && value.is_string()) texts.push_back(value.get<std::string>());
      }
    }
    for (const std::string& text : texts) {
      if (has_unescaped_open_paren(text)) return "uses a regular-expression group: " + text;
    }
    if (first.is_object() && pattern.size() > 1 && pattern[1].is_string()) {
      return std::string("passes an init pattern together with a base URL string");
    }
  }
  if (entry.contains("inputs")) {
    const json& inputs = entry["inputs"];
    if (!inputs.empty() && inputs[0].is_object() && inputs.size() > 1) {
      return std::string("passes an init input together with a base URL string");
    }
  }
  return std::nullopt;
}

Init init_from(const json& object) {
  Init init;
  for (Component c : kComponents) {
    const std::string name(shell::urlpattern::component_name(c));
    // Members that are no strings (or unknown keys) are not part of the init.
    if (object.contains(name) && object[name].is_string())
      init[c] = object[name].get<std::string>();
  }
  if (object.contains("baseURL") && object["baseURL"].is_string()) {
    init.base_url = object["baseURL"].get<std::string>();
  }
  return init;
}

CompileOptions options_from(const json& object) {
  CompileOptions options;
  if (object.contains("ignoreCase") && object["ignoreCase"].is_boolean()) {
    options.ignore_case = object["ignoreCase"].get<bool>();
  }
  return options;
}

shell::Result<UrlPattern> construct(const json& pattern) {
  if (pattern.empty()) return UrlPattern::from_init(Init{});
  const json& first = pattern[0];
  // The arguments are read by position, as the constructor's overloads read them:
  // (input, baseURL, options) with three, and (input, baseURL) or (input, options) with two. A
  // dictionary in the base URL position becomes the string "[object Object]".
  CompileOptions options;
  std::optional<std::string> base_url;
  if (pattern.size() == 3) {
    base_url = pattern[1].is_string() ? pattern[1].get<std::string>() : "[object Object]";
    options = options_from(pattern[2]);
  } else if (pattern.size() == 2) {
    if (pattern[1].is_string()) base_url = pattern[1].get<std::string>();
    if (pattern[1].is_object()) options = options_from(pattern[1]);
  }
  if (first.is_string()) {
    ExactBuffer text(first.get<std::string>());
    if (base_url) {
      ExactBuffer base(*base_url);
      return UrlPattern::from_string(text.view(), base.view(), options);
    }
    return UrlPattern::from_string(text.view(), std::nullopt, options);
  }
  return UrlPattern::from_init(init_from(first), options);
}

std::optional<MatchResult> run_exec(const UrlPattern& pattern, const json& inputs) {
  if (inputs.empty()) return pattern.exec(Init{});
  if (inputs[0].is_object()) return pattern.exec(init_from(inputs[0]));
  ExactBuffer url(inputs[0].get<std::string>());
  if (inputs.size() > 1) {
    ExactBuffer base(inputs[1].get<std::string>());
    return pattern.exec(url.view(), base.view());
  }
  return pattern.exec(url.view());
}

bool contains_string(const json& list, const std::string& value) {
  if (!list.is_array()) return false;
  for (const json& item : list) {
    if (item.is_string() && item.get<std::string>() == value) return true;
  }
  return false;
}

// The pattern string the data's harness expects for a component it does not list.
std::string derived_pattern(const json& entry, Component component) {
  const std::string name(shell::urlpattern::component_name(component));
  const json& pattern = entry["pattern"];
  const json first = pattern.empty() ? json::object() : pattern[0];
  std::optional<shell::url::Url> base_url;
  if (first.is_object() && first.contains("baseURL") && first["baseURL"].is_string() &&
      !first["baseURL"].get<std::string>().empty()) {
    auto parsed = shell::url::parse(first["baseURL"].get<std::string>());
    if (parsed) base_url = *parsed;
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    auto parsed = shell::url::parse(pattern[1].get<std::string>());
    if (parsed) base_url = *parsed;
  }
  static const std::map<std::string, std::vector<std::string>> kEarlierComponents = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (entry.contains("exactly_empty_components") &&
      contains_string(entry["exactly_empty_components"], name)) {
    return "";
  }
  if (first.is_object() && first.contains(name) && first[name].is_string() &&
      !first[name].get<std::string>().empty()) {
    return first[name].get<std::string>();
  }
  if (first.is_object()) {
    for (const std::string& earlier : kEarlierComponents.at(name)) {
      if (first.contains(earlier)) return "*";
    }
  }
  if (base_url && name != "username" && name != "password") {
    switch (component) {
      case Component::kProtocol:
        return base_url->scheme;
      case Component::kHostname:
        return base_url->hostname();
      case Component::kPort:
        return base_url->port_api();
      case Component::kPathname:
        return base_url->pathname();
      case Component::kSearch:
        return base_url->query.value_or("");
      case Component::kHash:
        return base_url->fragment.value_or("");
      default:
        break;
    }
  }
  return "*";
}

std::string describe_groups(const shell::urlpattern::ComponentResult& result) {
  std::string out = "{";
  for (const auto& group : result.groups) {
    if (out.size() > 1) out += ", ";
    out += "\"" + group.name + "\": " + (group.value ? "\"" + *group.value + "\"" : "undefined");
  }
  return out + "}";
}

class UrlPatternConformance : public ::testing::TestWithParam<size_t> {};

TEST_P(UrlPatternConformance, Case) {
  if (GetParam() == static_cast<size_t>(-1)) {
    FAIL() << "test data missing or unreadable: " << VIMEL_URLPATTERN_TESTDATA;
  }
  const json& entry = cases()[GetParam()].data;
  SCOPED_TRACE("case " + std::to_string(GetParam()) + ": " + entry.dump());
  if (auto reason = skip_reason(entry)) GTEST_SKIP() << "not selected: " << *reason;

  auto pattern = construct(entry["pattern"]);
  if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
    EXPECT_FALSE(pattern.ok()) << "compiled, but the data expects an error";
    return;
  }
  ASSERT_TRUE(pattern.ok()) << pattern.error();

  for (Component c : kComponents) {
    const std::string name(shell::urlpattern::component_name(c));
    std::string expected;
    if (entry.contains("expected_obj") && entry["expected_obj"].is_object() &&
        entry["expected_obj"].contains(name)) {
      expected = entry["expected_obj"][name].get<std::string>();
    } else {
      expected = derived_pattern(entry, c);
    }
    EXPECT_EQ(pattern->component_pattern(c), expected) << "pattern string of " << name;
  }

  if (!entry.contains("expected_match")) return;
  const json& expected_match = entry["expected_match"];
  const json inputs = entry.contains("inputs") ? entry["inputs"] : json::array();
  const std::optional<MatchResult> result = run_exec(*pattern, inputs);
  if (expected_match.is_null()) {
    EXPECT_FALSE(result.has_value()) << "matched, but the data expects no match";
    return;
  }
  ASSERT_TRUE(result.has_value()) << "no match, but the data expects one";
  for (Component c : kComponents) {
    const std::string name(shell::urlpattern::component_name(c));
    json expected;
    if (expected_match.contains(name)) {
      expected = expected_match[name];
    } else {
      expected = {{"input", ""}, {"groups", json::object()}};
      if (!entry.contains("exactly_empty_components") ||
          !contains_string(entry["exactly_empty_components"], name)) {
        expected["groups"]["0"] = "";
      }
    }
    const auto& actual = (*result)[c];
    EXPECT_EQ(actual.input, expected["input"].get<std::string>()) << "input of " << name;
    std::map<std::string, std::optional<std::string>> expected_groups;
    for (auto& [key, value] : expected["groups"].items()) {
      expected_groups[key] =
          value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    std::map<std::string, std::optional<std::string>> actual_groups;
    for (const auto& group : actual.groups) actual_groups[group.name] = group.value;
    EXPECT_EQ(actual_groups, expected_groups)
        << "groups of " << name << ": " << describe_groups(actual) << " vs "
        << expected["groups"].dump();
  }
}

std::string case_name(const ::testing::TestParamInfo<size_t>& info) {
  if (info.param == static_cast<size_t>(-1)) return "data_missing";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "case_%03zu", info.param);
  return buffer;
}

INSTANTIATE_TEST_SUITE_P(Data, UrlPatternConformance, ::testing::ValuesIn(case_indices()),
                         case_name);

}  // namespace
