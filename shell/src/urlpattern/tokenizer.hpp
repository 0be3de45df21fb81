// The lexical layer of pattern strings.
// https://urlpattern.spec.whatwg.org/#tokenizing
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::urlpattern::detail {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType {
  kOpen,           // "{"
  kClose,          // "}"
  kRegexp,         // "(...)"
  kName,           // ":name"
  kChar,           // a code point without syntactic meaning
  kEscapedChar,    // "\x"
  kOtherModifier,  // "?" or "+"
  kAsterisk,       // "*", a wildcard or a modifier
  kEnd,            // the end of the pattern string
  kInvalidChar,    // kept only under the lenient policy
};

// https://urlpattern.spec.whatwg.org/#token
struct Token {
  TokenType type = TokenType::kInvalidChar;
  size_t index = 0;   // position of its first code point in the pattern string
  std::string value;  // UTF-8
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { kStrict, kLenient };

// https://urlpattern.spec.whatwg.org/#tokenize
// Under the strict policy a malformed pattern is an error; under the lenient one it becomes
// invalid-char tokens. The list always ends with an end token.
shell::Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

}  // namespace shell::urlpattern::detail
