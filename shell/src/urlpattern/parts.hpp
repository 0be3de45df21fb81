// Pattern strings as part lists: parsing them, and turning part lists back into normalised
// pattern strings.
// https://urlpattern.spec.whatwg.org/#parsing-pattern-strings
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::urlpattern::detail {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType {
  kFixedText,        // literal text
  kRegexp,           // a group with a custom regular expression (refused when compiling)
  kSegmentWildcard,  // one or more code points other than the delimiter (":name")
  kFullWildcard,     // any text ("*")
};

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // the fixed text, or the regular expression of a kRegexp part
  PartModifier modifier = PartModifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options-header
struct Options {
  std::string delimiter_code_point;  // "" or one ASCII code point
  std::string prefix_code_point;     // "" or one ASCII code point
  bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options and the two following definitions.
Options default_options();
Options hostname_options();
Options pathname_options();

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = std::function<shell::Result<std::string>(std::string_view)>;

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
shell::Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                                      const Options& options,
                                                      const EncodingCallback& encoding_callback);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& part_list, const Options& options);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const Options& options);

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
inline constexpr std::string_view kFullWildcardRegexpValue = ".*";

}  // namespace shell::urlpattern::detail
