#include "json_reader.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shell/utf8.hpp"

namespace shell::detail {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_plain_string_byte(unsigned char c) { return c != '"' && c != '\\' && c >= 0x20; }

// Index of the first byte at or after `i` that ends a run of plain string content: a quote, a
// backslash or a control character (or `n`). Base64 pieces of an installer are megabytes of
// plain content, so this runs sixteen bytes at a time where the processor allows.
std::size_t skip_plain_string_bytes(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1f);
  while (i + 16 <= n) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i special = _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
    // Unsigned bytes <= 0x1f are those unchanged by min(byte, 0x1f).
    special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes));
    int mask = _mm_movemask_epi8(special);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n && is_plain_string_byte(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

class Reader {
 public:
  explicit Reader(std::string_view text, std::size_t at = 0)
      : p_(text.data()), n_(text.size()), i_(at) {}

  ParsedPayload read() {
    ParsedPayload out;
    if (!simdjson::validate_utf8(p_, n_)) {
      out.error = "the text is not valid UTF-8";
      return out;
    }
    skip_space();
    if (i_ < n_ && p_[i_] == '{') {
      out.is_object = true;
      if (!top_level_object(out.members)) return failed(out);
    } else {
      JsonValue top;
      if (!value(0, top)) return failed(out);
    }
    if (!at_end()) return failed(out);
    out.valid = true;
    return out;
  }

  // One value at the current position, `depth` arrays and objects inside the text's own.
  bool value(int depth, JsonValue& out) {
    out.begin = i_;
    out.has_escapes = false;
    if (!value_at(depth, out)) return false;
    out.end = i_;
    return true;
  }

  // Whether only spaces are left.
  bool at_end() {
    skip_space();
    return i_ == n_ || error("unexpected text after the value");
  }

  void skip_space() {
    while (i_ < n_ && is_json_space(p_[i_])) ++i_;
  }

  // Consumes `c` when it is the next byte.
  bool take(char c) {
    if (i_ >= n_ || p_[i_] != c) return false;
    ++i_;
    return true;
  }

  std::size_t position() const { return i_; }

  bool error(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(i_);
    return false;
  }

  std::string& error_text() { return error_; }

 private:
  ParsedPayload& failed(ParsedPayload& out) {
    out.valid = false;
    out.is_object = false;
    out.members.clear();
    out.error = error_;
    return out;
  }

  bool top_level_object(std::vector<JsonMember>& members) {
    ++i_;  // '{'
    skip_space();
    if (take('}')) return true;
    for (;;) {
      skip_space();
      if (i_ >= n_ || p_[i_] != '"') return error("expected a member name");
      std::size_t key_begin = i_;
      bool key_escapes = false;
      if (!string(key_escapes)) return false;
      std::string_view key_literal(p_ + key_begin, i_ - key_begin);
      skip_space();
      if (!take(':')) return error("expected ':'");
      skip_space();
      JsonMember member;
      member.key = decode_json_string(key_literal, key_escapes);
      if (!value(1, member)) return false;
      members.push_back(std::move(member));
      skip_space();
      if (take(',')) continue;
      if (take('}')) return true;
      return error("expected ',' or '}'");
    }
  }

  bool value_at(int depth, JsonValue& out) {
    if (i_ >= n_) return error("expected a value");
    switch (p_[i_]) {
      case '{':
        out.type = JsonType::kObject;
        return object(depth + 1);
      case '[':
        out.type = JsonType::kArray;
        return array(depth + 1);
      case '"':
        out.type = JsonType::kString;
        return string(out.has_escapes);
      case 't':
        out.type = JsonType::kBoolean;
        return literal("true");
      case 'f':
        out.type = JsonType::kBoolean;
        return literal("false");
      case 'n':
        out.type = JsonType::kNull;
        return literal("null");
      default:
        out.type = JsonType::kNumber;
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (n_ - i_ < word.size() || std::memcmp(p_ + i_, word.data(), word.size()) != 0)
      return error("expected a value");
    i_ += word.size();
    return true;
  }

  bool object(int depth) {
    if (depth > kMaxJsonDepth) return error("nesting too deep");
    ++i_;  // '{'
    skip_space();
    if (take('}')) return true;
    for (;;) {
      skip_space();
      if (i_ >= n_ || p_[i_] != '"') return error("expected a member name");
      bool escapes = false;
      if (!string(escapes)) return false;
      skip_space();
      if (!take(':')) return error("expected ':'");
      skip_space();
      JsonValue member;
      if (!value_at(depth, member)) return false;
      skip_space();
      if (take(',')) continue;
      if (take('}')) return true;
      return error("expected ',' or '}'");
    }
  }

  bool array(int depth) {
    if (depth > kMaxJsonDepth) return error("nesting too deep");
    ++i_;  // '['
    skip_space();
    if (take(']')) return true;
    for (;;) {
      skip_space();
      JsonValue element;
      if (!value_at(depth, element)) return false;
      skip_space();
      if (take(',')) continue;
      if (take(']')) return true;
      return error("expected ',' or ']'");
    }
  }

  // A string literal starting at the opening quote; leaves i_ after the closing quote.
  bool string(bool& has_escapes) {
    ++i_;  // '"'
    for (;;) {
      i_ = skip_plain_string_bytes(p_, i_, n_);
      if (i_ >= n_) return error("unterminated string");
      unsigned char c = static_cast<unsigned char>(p_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c != '\\') return error("unescaped control character in a string");
      has_escapes = true;
      if (i_ + 1 >= n_) return error("unterminated string");
      char e = p_[i_ + 1];
      switch (e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          i_ += 2;
          break;
        case 'u':
          if (n_ - i_ < 6 || hex_value(p_[i_ + 2]) < 0 || hex_value(p_[i_ + 3]) < 0 ||
              hex_value(p_[i_ + 4]) < 0 || hex_value(p_[i_ + 5]) < 0)
            return error("invalid \\u escape");
          i_ += 6;
          break;
        default:
          return error("invalid escape");
      }
    }
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool number() {
    if (i_ < n_ && p_[i_] == '-') ++i_;
    if (i_ >= n_ || !is_digit(p_[i_])) return error("expected a value");
    if (p_[i_] == '0') {
      ++i_;
      if (i_ < n_ && is_digit(p_[i_])) return error("leading zero in a number");
    } else {
      while (i_ < n_ && is_digit(p_[i_])) ++i_;
    }
    if (i_ < n_ && p_[i_] == '.') {
      ++i_;
      if (i_ >= n_ || !is_digit(p_[i_])) return error("expected a digit after '.'");
      while (i_ < n_ && is_digit(p_[i_])) ++i_;
    }
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
      ++i_;
      if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
      if (i_ >= n_ || !is_digit(p_[i_])) return error("expected a digit in the exponent");
      while (i_ < n_ && is_digit(p_[i_])) ++i_;
    }
    return true;
  }

  const char* p_;
  std::size_t n_;
  std::size_t i_;
  std::string error_;
};

std::uint32_t hex4(const char* p) {
  return static_cast<std::uint32_t>(hex_value(p[0]) << 12 | hex_value(p[1]) << 8 |
                                    hex_value(p[2]) << 4 | hex_value(p[3]));
}

}  // namespace

std::string_view json_type_name(JsonType type) {
  switch (type) {
    case JsonType::kNull:
      return "null";
    case JsonType::kBoolean:
      return "boolean";
    case JsonType::kNumber:
      return "number";
    case JsonType::kString:
      return "string";
    case JsonType::kArray:
      return "array";
    case JsonType::kObject:
      return "object";
  }
  return "value";
}

const JsonMember* ParsedPayload::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

ParsedPayload read_json(std::string_view text) { return Reader(text).read(); }

JsonArrayReader::JsonArrayReader(std::string_view text) : text_(text) {
  Reader reader(text);
  reader.skip_space();
  at_ = reader.position();
  is_array_ = reader.take('[');
  if (!is_array_) {
    error_ = "expected an array at byte " + std::to_string(at_);
  } else if (!simdjson::validate_utf8(text.data(), text.size())) {
    error_ = "the text is not valid UTF-8";
  } else {
    at_ = reader.position();
    state_ = State::kFirst;
  }
}

std::optional<JsonValue> JsonArrayReader::next() {
  if (state_ == State::kEnded) return std::nullopt;
  Reader reader(text_, at_);
  reader.skip_space();
  const auto stop = [&]() -> std::optional<JsonValue> {
    state_ = State::kEnded;
    error_ = std::move(reader.error_text());
    return std::nullopt;
  };
  if (state_ == State::kFirst && reader.take(']')) {
    reader.at_end();
    return stop();
  }
  JsonValue element;
  if (!reader.value(1, element)) return stop();
  reader.skip_space();
  if (reader.take(',')) {
    state_ = State::kMore;
  } else if (reader.take(']')) {
    if (!reader.at_end()) return stop();
    state_ = State::kEnded;
  } else {
    reader.error("expected ',' or ']'");
    return stop();
  }
  at_ = reader.position();
  ++count_;
  return element;
}

std::string decode_json_string(std::string_view literal, bool has_escapes) {
  std::string_view body = literal.substr(1, literal.size() - 2);
  if (!has_escapes) return std::string(body);
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    const void* found = std::memchr(body.data() + i, '\\', n - i);
    std::size_t next =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - body.data()) : n;
    out.append(body.data() + i, next - i);
    i = next;
    if (i >= n) break;
    char e = body[i + 1];  // the reader accepted the literal: an escape is always complete
    if (e != 'u') {
      switch (e) {
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:  // '"', '\\', '/'
          out.push_back(e);
          break;
      }
      i += 2;
      continue;
    }
    std::uint32_t unit = hex4(body.data() + i + 2);
    i += 6;
    if (unit >= 0xd800 && unit <= 0xdbff) {
      // A high surrogate counts only when a low surrogate escape follows at once; otherwise it
      // stands alone and becomes U+FFFD, and whatever follows is read on its own.
      if (n - i >= 6 && body[i] == '\\' && body[i + 1] == 'u') {
        std::uint32_t low = hex4(body.data() + i + 2);
        if (low >= 0xdc00 && low <= 0xdfff) {
          utf8::append(out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
          i += 6;
          continue;
        }
      }
      utf8::append(out, utf8::kReplacement);
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      utf8::append(out, utf8::kReplacement);
    } else {
      utf8::append(out, unit);
    }
  }
  return out;
}

std::string decode_json_string(std::string_view literal) {
  // Only a whole, well-formed literal is decoded, by the payload reader's own string decoder;
  // anything else comes back unchanged, so it can never equal a declared name.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"' ||
      !read_json(literal).valid) {
    return std::string(literal);
  }
  return decode_json_string(literal, literal.find('\\') != std::string_view::npos);
}

}  // namespace shell::detail
