/*
 * Splits a pattern, given as code points, into typed tokens in one left-to-right pass and closes
 * the list with an end token. run() reads a code point, picks a token kind from it and scans
 * further for names and groups; the add_token helpers then store the token and move index_ to
 * where the next one starts. On malformed input the strict policy stops with an error, while the
 * lenient one records an invalid-char token and carries on. Positions count code points, not UTF-8
 * bytes.
 */
#include "tokenizer.hpp"

#include <optional>

#include "unicode.hpp"

namespace shell::urlpattern::detail {
namespace {

// https://urlpattern.spec.whatwg.org/#tokenizer
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Works once per object, because it moves tokens_ out and leaves index_ at the end of the input.
  shell::Result<std::vector<Token>> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next_code_point() {
    // 1. Set code point to the code point in input at next index.
    code_point_ = input_[next_index_];
    // 2. Increment next index by 1.
    ++next_index_;
  }

  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(size_t index) {
    // There is no bounds check here or in get_next_code_point(), so callers first make sure that
    // the index is below the input's length.
    next_index_ = index;
    get_next_code_point();
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
    Token token;
    token.type = type;
    // Must be read before index_ moves on below. It marks where the token starts, including a
    // leading ":" or "(" that the value leaves out: in "a:id" the name token has index 1 and value
    // "id".
    token.index = index_;
    token.value = to_utf8(input_.substr(value_position, value_length));
    tokens_.push_back(std::move(token));
    index_ = next_position;
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
  void add_token_with_default_length(TokenType type, size_t next_position, size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  // Returns an error under the strict policy, nothing under the lenient one.
  std::optional<std::string> process_tokenizing_error(size_t next_position, size_t value_position,
                                                      const char* what) {
    // 1. If policy is "strict", then throw a TypeError.
    if (policy_ == TokenizePolicy::kStrict) {
      // No token is added and index_ stays put, so the caller has to return; looping again would
      // meet the same error forever.
      return std::string(what) + " at position " + std::to_string(value_position);
    }
    // 2-3. Add an invalid-char token.
    add_token_with_default_length(TokenType::kInvalidChar, next_position, value_position);
    return std::nullopt;
  }

  // A view, so the text must outlive run().
  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  // Start of the token being read; next_index_ is the read cursor, which may run ahead of it
  // during a scan.
  size_t index_ = 0;
  size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

shell::Result<std::vector<Token>> Tokenizer::run() {
  const size_t length = input_.size();
  // 4. While index is less than input's code point length:
  while (index_ < length) {
    // 1. Seek and get the next code point given index.
    seek_and_get_next_code_point(index_);
    // 2. "*": an asterisk token.
    if (code_point_ == U'*') {
      add_token_with_default_position_and_length(TokenType::kAsterisk);
      continue;
    }
    // 3. "+" or "?": an other-modifier token.
    if (code_point_ == U'+' || code_point_ == U'?') {
      add_token_with_default_position_and_length(TokenType::kOtherModifier);
      continue;
    }
    // 4. "\": an escaped-char token holding the next code point.
    if (code_point_ == U'\\') {
      // With nothing after the backslash, the read below would go past the end of the input.
      if (index_ == length - 1) {
        if (auto e = process_tokenizing_error(next_index_, index_, "trailing backslash")) {
          return shell::fail(*e);
        }
        continue;
      }
      const size_t escaped_index = next_index_;
      get_next_code_point();
      add_token_with_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
      continue;
    }
    // 5. "{": an open token.
    if (code_point_ == U'{') {
      add_token_with_default_position_and_length(TokenType::kOpen);
      continue;
    }
    // 6. "}": a close token.
    if (code_point_ == U'}') {
      add_token_with_default_position_and_length(TokenType::kClose);
      continue;
    }
    // 7. ":": a name token.
    if (code_point_ == U':') {
      size_t name_position = next_index_;
      const size_t name_start = name_position;
      // Stopping at an invalid code point leaves next_index_ one past it, so the end of the name
      // is kept in name_position. For ":id/" the scan stops with name_position 3 and next_index_
      // 4, and the "/" is left for the next token.
      while (name_position < length) {
        seek_and_get_next_code_point(name_position);
        const bool first_code_point = name_position == name_start;
        const bool valid_code_point =
            first_code_point ? is_identifier_start(code_point_) : is_identifier_part(code_point_);
        if (!valid_code_point) break;
        name_position = next_index_;
      }
      // Reached when ":" ends the input or no valid name start follows. Under the lenient policy
      // only the ":" becomes invalid, and tokenizing resumes right after it.
      if (name_position <= name_start) {
        if (auto e = process_tokenizing_error(name_start, index_, "missing group name")) {
          return shell::fail(*e);
        }
        continue;
      }
      add_token_with_default_length(TokenType::kName, name_position, name_start);
      continue;
    }
    // 8. "(": a regexp token.
    if (code_point_ == U'(') {
      int depth = 1;
      size_t regexp_position = next_index_;
      const size_t regexp_start = regexp_position;
      const char* error = nullptr;
      while (regexp_position < length) {
        seek_and_get_next_code_point(regexp_position);
        if (code_point_ > 0x7F) {
          error = "non-ASCII code point in a regular expression group";
          break;
        }
        if (regexp_position == regexp_start && code_point_ == U'?') {
          error = "regular expression group starting with \"?\"";
          break;
        }
        // The escaped code point is skipped together with its backslash, so "\)" does not close
        // the group and "\(" does not open one.
        if (code_point_ == U'\\') {
          if (regexp_position == length - 1) {
            error = "trailing backslash in a regular expression group";
            break;
          }
          get_next_code_point();
          if (code_point_ > 0x7F) {
            error = "non-ASCII code point in a regular expression group";
            break;
          }
          regexp_position = next_index_;
          continue;
        }
        if (code_point_ == U')') {
          --depth;
          if (depth == 0) {
            regexp_position = next_index_;
            break;
          }
        } else if (code_point_ == U'(') {
          ++depth;
          if (regexp_position == length - 1) {
            error = "unterminated regular expression group";
            break;
          }
          // Only a peek: nested groups must begin with "(?", and restoring next_index_ lets the
          // loop go on at the "?" itself.
          const size_t temporary_position = next_index_;
          get_next_code_point();
          if (code_point_ != U'?') {
            error = "capturing group inside a regular expression group";
            break;
          }
          next_index_ = temporary_position;
        }
        regexp_position = next_index_;
      }
      // Checked before depth, since these early exits also leave depth above zero and would
      // otherwise all be reported as unterminated.
      if (error != nullptr) {
        if (auto e = process_tokenizing_error(regexp_start, index_, error)) return shell::fail(*e);
        continue;
      }
      if (depth != 0) {
        if (auto e = process_tokenizing_error(regexp_start, index_,
                                              "unterminated regular expression group")) {
          return shell::fail(*e);
        }
        continue;
      }
      // regexp_position is just past the closing ")", which the subtraction drops: "(ab)" at 0
      // gives start 1, position 4 and length 2.
      const size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (auto e =
                process_tokenizing_error(regexp_start, index_, "empty regular expression group")) {
          return shell::fail(*e);
        }
        continue;
      }
      add_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    // 9. Anything else: a char token.
    add_token_with_default_position_and_length(TokenType::kChar);
  }
  // 5. Add the end token.
  add_token_with_default_length(TokenType::kEnd, index_, index_);
  // 6. Return token list.
  return std::move(tokens_);
}

}  // namespace

shell::Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  Tokenizer tokenizer(input, policy);
  return tokenizer.run();
}

}  // namespace shell::urlpattern::detail
