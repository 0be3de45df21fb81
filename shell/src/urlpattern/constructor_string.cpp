#include "constructor_string.hpp"

#include <vector>

#include "compile.hpp"
#include "tokenizer.hpp"
#include "unicode.hpp"

namespace shell::urlpattern::detail {
namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), token_list_(std::move(tokens)) {}

  shell::Result<Init> run();

 private:
  std::optional<std::string>& result_field(State state) {
    switch (state) {
      case State::kProtocol:
        return result_.protocol;
      case State::kUsername:
        return result_.username;
      case State::kPassword:
        return result_.password;
      case State::kHostname:
        return result_.hostname;
      case State::kPort:
        return result_.port;
      case State::kPathname:
        return result_.pathname;
      case State::kSearch:
        return result_.search;
      case State::kHash:
        return result_.hash;
      default:
        break;
    }
    return result_.base_url;  // never reached: no other state holds a component
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, size_t skip) {
    // 1. Store the component the parser leaves, unless it is init, authority or done.
    if (state_ != State::kInit && state_ != State::kAuthority && state_ != State::kDone) {
      result_field(state_) = make_component_string();
    }
    // 2. Fill in the components that the new state skips over.
    if (state_ != State::kInit && new_state != State::kDone) {
      const bool before_hostname = state_ == State::kProtocol || state_ == State::kAuthority ||
                                   state_ == State::kUsername || state_ == State::kPassword;
      const bool before_pathname =
          before_hostname || state_ == State::kHostname || state_ == State::kPort;
      // 1. An authority without a host name: an empty host name.
      if (before_hostname &&
          (new_state == State::kPort || new_state == State::kPathname ||
           new_state == State::kSearch || new_state == State::kHash) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      // 2. A search or hash right after the authority: "/" for special schemes, else empty.
      if (before_pathname && (new_state == State::kSearch || new_state == State::kHash) &&
          !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      // 3. A hash right after the path or authority: an empty search.
      if ((before_pathname || state_ == State::kPathname) && new_state == State::kHash &&
          !result_.search) {
        result_.search = std::string();
      }
    }
    // 3. Set state to new state.
    state_ = new_state;
    // 4. Increment token index by skip.
    token_index_ += skip;
    // 5. Set component start to token index.
    component_start_ = token_index_;
    // 6. Set token increment to 0.
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& get_safe_token(size_t index) const {
    // 1. If index is less than the list's size, return that token.
    if (index < token_list_.size()) return token_list_[index];
    // 2-6. Otherwise the last token, which is the end token.
    return token_list_.back();
  }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_pattern_char(size_t index, std::string_view value) const {
    const Token& token = get_safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }

  // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }

  // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }

  // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }

  // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }

  // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }

  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    // 1. A plain "?" starts the search.
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    // 2. A "?" that is no modifier of what precedes it does too.
    if (token_list_[token_index_].value != "?") return false;
    // 3-4. At the very start it is no modifier.
    if (token_index_ == 0) return true;
    // 5-6. After a name, regexp, close or asterisk it is a modifier.
    const Token& previous_token = get_safe_token(token_index_ - 1);
    if (previous_token.type == TokenType::kName || previous_token.type == TokenType::kRegexp ||
        previous_token.type == TokenType::kClose || previous_token.type == TokenType::kAsterisk) {
      return false;
    }
    // 7. Return true.
    return true;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }

  // https://urlpattern.spec.whatwg.org/#is-a-group-open
  bool is_group_open() const { return token_list_[token_index_].type == TokenType::kOpen; }

  // https://urlpattern.spec.whatwg.org/#is-a-group-close
  bool is_group_close() const { return token_list_[token_index_].type == TokenType::kClose; }

  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }

  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    // 1-2. The current token.
    const Token& token = token_list_[token_index_];
    // 3-4. Where the component started in the input.
    const Token& component_start_token = get_safe_token(component_start_);
    const size_t component_start_input_index = component_start_token.index;
    // 5. Let end index be token's index.
    const size_t end_index = token.index;
    // 6. Return the code point substring from component start input index to end index.
    if (end_index <= component_start_input_index) return std::string();
    return to_utf8(std::u32string_view(input_).substr(component_start_input_index,
                                                      end_index - component_start_input_index));
  }

  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  shell::Result<void> compute_protocol_matches_special_scheme_flag() {
    // 1. Let protocol string be the result of running make a component string.
    const std::string protocol_string = make_component_string();
    // 2. Let protocol component be the result of compiling a component given protocol string,
    //    canonicalize a protocol, and default options.
    auto protocol_component = compile_protocol_component(protocol_string);
    if (!protocol_component) return shell::fail(protocol_component.error());
    // 3. If it matches a special scheme, set the flag.
    if (protocol_component_matches_special_scheme(*protocol_component)) {
      protocol_matches_special_scheme_ = true;
    }
    return {};
  }

  std::u32string input_;
  std::vector<Token> token_list_;
  Init result_;
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  size_t token_increment_ = 1;
  int group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
};

shell::Result<Init> ConstructorStringParser::run() {
  // 2. While token index is less than token list's size:
  while (token_index_ < token_list_.size()) {
    // 1. Set token increment to 1.
    token_increment_ = 1;
    // 2. At the end of the input:
    if (token_list_[token_index_].type == TokenType::kEnd) {
      // 1. In the init state no protocol was found: the string is relative.
      if (state_ == State::kInit) {
        rewind();
        if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else {
          change_state(State::kPathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      // 2. In the authority state no "@" was found: there is no username or password.
      if (state_ == State::kAuthority) {
        rewind_and_set_state(State::kHostname);
        token_index_ += token_increment_;
        continue;
      }
      // 3-4. Otherwise store the last component and stop.
      change_state(State::kDone, 0);
      break;
    }
    // 3. Code points inside "{ ... }" never end a component.
    if (is_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // 4. If group depth is greater than 0:
    if (group_depth_ > 0) {
      if (is_group_close()) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    // 5. Switch on state.
    switch (state_) {
      case State::kInit:
        if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_protocol_suffix()) {
          if (auto r = compute_protocol_matches_special_scheme_flag(); !r) {
            return shell::fail(r.error());
          }
          State next_state = State::kPathname;
          size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = State::kAuthority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::kAuthority:
        if (is_identity_terminator()) {
          rewind_and_set_state(State::kUsername);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_password_prefix()) {
          change_state(State::kPassword, 1);
        } else if (is_identity_terminator()) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_identity_terminator()) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        if (is_ipv6_open()) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
        break;
      case State::kDone:
        break;  // never reached: the loop stops in the done state
    }
    // 6. Increment token index by token increment.
    token_index_ += token_increment_;
  }
  // 3. A host name without a port means the default port.
  if (result_.hostname && !result_.port) result_.port = std::string();
  // 4. Return result.
  return std::move(result_);
}

}  // namespace

shell::Result<Init> parse_constructor_string(std::string_view input) {
  std::u32string code_points = to_code_points(input);
  // 1. Tokenize input with the lenient policy (which never fails).
  auto tokens = tokenize(code_points, TokenizePolicy::kLenient);
  if (!tokens) return shell::fail(tokens.error());
  ConstructorStringParser parser(std::move(code_points), std::move(*tokens));
  return parser.run();
}

}  // namespace shell::urlpattern::detail
