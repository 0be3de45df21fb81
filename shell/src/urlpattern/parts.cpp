#include "parts.hpp"

#include <optional>

#include "tokenizer.hpp"
#include "unicode.hpp"

namespace shell::urlpattern::detail {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The first or last code point of UTF-8 text (0 when it is empty).
char32_t first_code_point(std::string_view s) {
  const std::u32string cps = to_code_points(s);
  return cps.empty() ? 0 : cps.front();
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
  // 1-4. A backslash before every regular-expression syntax character.
  constexpr std::string_view kSyntax = ".+*?^${}()[]|/\\";
  std::string result;
  for (char c : input) {
    if (kSyntax.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  // 5. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kZeroOrMore:
      return "*";
    case PartModifier::kOptional:
      return "?";
    case PartModifier::kOneOrMore:
      return "+";
    case PartModifier::kNone:
      break;
  }
  return "";
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  PatternParser(const Options& options, const EncodingCallback& encoding_callback)
      : options_(options),
        encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  shell::Result<std::vector<Part>> run(std::string_view input);

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume(TokenType type) {
    const Token& next = tokens_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::kOtherModifier)) return token;
    return try_consume(TokenType::kAsterisk);
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::kAsterisk);
    return token;
  }

  // https://urlpattern.spec.whatwg.org/#consume-a-required-token
  shell::Result<const Token*> consume_required(TokenType type, const char* what) {
    const Token* result = try_consume(type);
    if (result == nullptr) {
      return shell::fail(std::string("expected ") + what + " at position " +
                         std::to_string(tokens_[index_].index));
    }
    return result;
  }

  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::kChar);
      if (token == nullptr) token = try_consume(TokenType::kEscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }

  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  shell::Result<void> maybe_add_part_from_pending_fixed_value() {
    // 1. If pending fixed value is the empty string, then return.
    if (pending_fixed_value_.empty()) return {};
    // 2. Let encoded value be the result of running the encoding callback.
    auto encoded_value = encoding_callback_(pending_fixed_value_);
    if (!encoded_value) return shell::fail(encoded_value.error());
    // 3. Set pending fixed value to the empty string.
    pending_fixed_value_.clear();
    // 4-5. Append a fixed-text part.
    Part part;
    part.type = PartType::kFixedText;
    part.value = std::move(*encoded_value);
    part.modifier = PartModifier::kNone;
    part_list_.push_back(std::move(part));
    return {};
  }

  // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
  bool is_duplicate_name(const std::string& name) const {
    for (const Part& part : part_list_) {
      if (part.name == name) return true;
    }
    return false;
  }

  shell::Result<void> add_part(const std::string& prefix, const Token* name_token,
                               const Token* regexp_or_wildcard_token, const std::string& suffix,
                               const Token* modifier_token);

  const Options& options_;
  const EncodingCallback& encoding_callback_;
  std::string segment_wildcard_regexp_;
  std::vector<Token> tokens_;
  std::vector<Part> part_list_;
  std::string pending_fixed_value_;
  size_t index_ = 0;
  int next_numeric_name_ = 0;
};

// https://urlpattern.spec.whatwg.org/#add-a-part
shell::Result<void> PatternParser::add_part(const std::string& prefix, const Token* name_token,
                                            const Token* regexp_or_wildcard_token,
                                            const std::string& suffix,
                                            const Token* modifier_token) {
  // 1-2. The modifier.
  PartModifier modifier = PartModifier::kNone;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") {
      modifier = PartModifier::kOptional;
    } else if (modifier_token->value == "*") {
      modifier = PartModifier::kZeroOrMore;
    } else if (modifier_token->value == "+") {
      modifier = PartModifier::kOneOrMore;
    }
  }
  // 3. A "{foo}" grouping joins the surrounding fixed text.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
      modifier == PartModifier::kNone) {
    pending_fixed_value_ += prefix;
    return {};
  }
  // 4. Run maybe add a part from the pending fixed value.
  if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r;
  // 5. A "{foo}?" grouping is fixed text with a modifier.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
    if (prefix.empty()) return {};
    auto encoded_value = encoding_callback_(prefix);
    if (!encoded_value) return shell::fail(encoded_value.error());
    Part part;
    part.type = PartType::kFixedText;
    part.value = std::move(*encoded_value);
    part.modifier = modifier;
    part_list_.push_back(std::move(part));
    return {};
  }
  // 6-8. The regular expression value of the group.
  std::string regexp_value;
  if (regexp_or_wildcard_token == nullptr) {
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard_token->type == TokenType::kAsterisk) {
    regexp_value = kFullWildcardRegexpValue;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  // 9-11. A regular expression equal to a wildcard's becomes that wildcard.
  PartType type = PartType::kRegexp;
  if (regexp_value == segment_wildcard_regexp_) {
    type = PartType::kSegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexpValue) {
    type = PartType::kFullWildcard;
    regexp_value.clear();
  }
  // 12-13. The name: given, or the next number.
  std::string name;
  if (name_token != nullptr) {
    name = name_token->value;
  } else if (regexp_or_wildcard_token != nullptr) {
    name = std::to_string(next_numeric_name_);
    ++next_numeric_name_;
  }
  // 14. If the name is a duplicate, then throw a TypeError.
  if (is_duplicate_name(name)) return shell::fail("duplicate group name \"" + name + "\"");
  // 15-16. Encode prefix and suffix.
  auto encoded_prefix = encoding_callback_(prefix);
  if (!encoded_prefix) return shell::fail(encoded_prefix.error());
  auto encoded_suffix = encoding_callback_(suffix);
  if (!encoded_suffix) return shell::fail(encoded_suffix.error());
  // 17-18. Append the part.
  Part part;
  part.type = type;
  part.value = std::move(regexp_value);
  part.modifier = modifier;
  part.name = std::move(name);
  part.prefix = std::move(*encoded_prefix);
  part.suffix = std::move(*encoded_suffix);
  part_list_.push_back(std::move(part));
  return {};
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
shell::Result<std::vector<Part>> PatternParser::run(std::string_view input) {
  // 2. Set token list to the result of tokenizing input with the strict policy.
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::kStrict);
  if (!tokens) return shell::fail(tokens.error());
  tokens_ = std::move(*tokens);
  // 3. While index is less than token list's size:
  while (index_ < tokens_.size()) {
    // 1-3. Look for <prefix char><name><regexp or wildcard>.
    const Token* char_token = try_consume(TokenType::kChar);
    const Token* name_token = try_consume(TokenType::kName);
    const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
    // 4. A matching group is added as a part at once.
    if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
      std::string prefix;
      if (char_token != nullptr) prefix = char_token->value;
      if (!prefix.empty() && prefix != options_.prefix_code_point) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return shell::fail(r.error());
      const Token* modifier_token = try_consume_modifier();
      if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token); !r) {
        return shell::fail(r.error());
      }
      continue;
    }
    // 5-7. Otherwise buffer fixed text.
    const Token* fixed_token = char_token;
    if (fixed_token == nullptr) fixed_token = try_consume(TokenType::kEscapedChar);
    if (fixed_token != nullptr) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // 8-9. Look for <open><text><name><regexp or wildcard><text><close><modifier>.
    const Token* open_token = try_consume(TokenType::kOpen);
    if (open_token != nullptr) {
      std::string prefix = consume_text();
      name_token = try_consume(TokenType::kName);
      regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      std::string suffix = consume_text();
      if (auto r = consume_required(TokenType::kClose, "\"}\""); !r) {
        return shell::fail(r.error());
      }
      const Token* modifier_token = try_consume_modifier();
      if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
          !r) {
        return shell::fail(r.error());
      }
      continue;
    }
    // 10. Run maybe add a part from the pending fixed value.
    if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return shell::fail(r.error());
    // 11. Run consume a required token given "end".
    if (auto r = consume_required(TokenType::kEnd, "end of pattern"); !r) {
      return shell::fail(r.error());
    }
  }
  // 4. Return part list.
  return std::move(part_list_);
}

}  // namespace

Options default_options() { return Options{}; }

Options hostname_options() {
  Options options;
  options.delimiter_code_point = ".";
  return options;
}

Options pathname_options() {
  Options options;
  options.delimiter_code_point = "/";
  options.prefix_code_point = "/";
  return options;
}

shell::Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                                      const Options& options,
                                                      const EncodingCallback& encoding_callback) {
  PatternParser parser(options, encoding_callback);
  return parser.run(input);
}

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const Options& options) {
  // 1. Let result be "[^".
  std::string result = "[^";
  // 2. Append the escaped delimiter code point.
  result += escape_regexp_string(options.delimiter_code_point);
  // 3. Append "]+?".
  result += "]+?";
  return result;
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
  // 1-4. A backslash before every pattern syntax character.
  constexpr std::string_view kSyntax = "+*?:{}()\\";
  std::string result;
  for (char c : input) {
    if (kSyntax.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  // 5. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& part_list, const Options& options) {
  // 1. Let result be the empty string.
  std::string result;
  // 2-3. For each index of part list:
  for (size_t index = 0; index < part_list.size(); ++index) {
    // 1-3. The part and its neighbours.
    const Part& part = part_list[index];
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    // 4. Fixed text, grouped when it carries a modifier.
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{";
      result += escape_pattern_string(part.value);
      result += "}";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // 5. Let custom name be true if part's name[0] is not an ASCII digit.
    const bool custom_name = part.name.empty() || !is_ascii_digit(part.name[0]);
    // 6. Let needs grouping be true if there is a suffix, or a prefix other than the prefix code
    //    point.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // 7. A named segment wildcard followed directly by text that would read as part of its name,
    //    or by a numbered group, needs grouping.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next_part != nullptr && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::kFixedText) {
        needs_grouping =
            !next_part->value.empty() && is_identifier_part(first_code_point(next_part->value));
      } else {
        needs_grouping = !next_part->name.empty() && is_ascii_digit(next_part->name[0]);
      }
    }
    // 8. A group without prefix after fixed text ending in the prefix code point needs grouping.
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::kFixedText && !options.prefix_code_point.empty()) {
      const std::u32string previous = to_code_points(previous_part->value);
      const std::u32string prefix_code_point = to_code_points(options.prefix_code_point);
      if (!previous.empty() && previous.back() == prefix_code_point.front()) needs_grouping = true;
    }
    // 9-11. Open the group and write the prefix.
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    // 12. The name.
    if (custom_name) {
      result += ":";
      result += part.name;
    }
    // 13-15. The regular expression, or the wildcard.
    if (part.type == PartType::kRegexp) {
      result += "(";
      result += part.value;
      result += ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += "(";
      result += generate_segment_wildcard_regexp(options);
      result += ")";
    } else if (part.type == PartType::kFullWildcard) {
      if (!custom_name &&
          (previous_part == nullptr || previous_part->type == PartType::kFixedText ||
           previous_part->modifier != PartModifier::kNone || needs_grouping ||
           !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // 16. A suffix that would read as part of the name is escaped.
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_identifier_part(first_code_point(part.suffix))) {
      result += "\\";
    }
    // 17-19. The suffix, the closing brace and the modifier.
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_to_string(part.modifier);
  }
  // 4. Return result.
  return result;
}

}  // namespace shell::urlpattern::detail
