// Internal: the strict JSON readers behind call payloads.
//
// Both readers hold a text to the JSON grammar (RFC 8259: UTF-8, no trailing commas, no leading
// zeros, no unescaped control characters, nothing after the value). The object reader checks
// the whole text and keeps, for a top-level object, where each member's value sits in the text;
// the array reader gives the elements of an array one at a time, checking as it goes, so that a
// caller with a bound of its own stops before the rest is read and nothing is kept per element.
// Values are converted only when a decoder asks for them, so a large string argument is scanned
// once and copied once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

enum class JsonType { kNull, kBoolean, kNumber, kString, kArray, kObject };

// The name of a JSON type in messages: "null", "boolean", "number", "string", "array", "object".
std::string_view json_type_name(JsonType type);

// Where a value sits in the text it was read from.
struct JsonValue {
  JsonType type = JsonType::kNull;
  std::size_t begin = 0;  // the value's text, [begin, end) in the text read
  std::size_t end = 0;
  bool has_escapes = false;  // strings: the literal holds at least one backslash escape

  std::string_view text_in(std::string_view text) const { return text.substr(begin, end - begin); }
};

struct JsonMember : JsonValue {
  std::string key;  // decoded
};

struct ParsedPayload {
  bool valid = false;
  std::string error;  // why the text is not JSON, when !valid
  bool is_object = false;
  std::vector<JsonMember> members;  // the top-level object's members, in text order

  // The member that counts for `key`: the last one with that key.
  const JsonMember* find(std::string_view key) const;
};

// Reads `text`. Never throws; an invalid text gives valid == false and a reason.
ParsedPayload read_json(std::string_view text);

// Decodes a JSON string literal (with its quotes) that read_json accepted. Escaped lone
// surrogates become U+FFFD.
std::string decode_json_string(std::string_view literal, bool has_escapes);

// The string that `value`, a string of `text`, holds (see decode_json_string).
inline std::string decode_json_string(std::string_view text, const JsonValue& value) {
  return decode_json_string(value.text_in(text), value.has_escapes);
}

// The elements of the JSON array `text` (spaces around it allowed), one at a time:
//
//   JsonArrayReader elements(text);
//   while (auto element = elements.next()) { ... element->text_in(text) ... }
//   if (!elements.ok()) ... elements.error() ...
//
// An element is given once its text, and the comma or bracket after it, hold to the grammar;
// the closing bracket ends the reading once nothing but spaces follows it. Element offsets are
// in `text`, which must outlive the reader. Array texts taken from a payload that read_json
// accepted (args::required_array) always read to their end.
class JsonArrayReader {
 public:
  explicit JsonArrayReader(std::string_view text);

  // Whether the text is an array at all: its first byte after spaces is '['.
  bool is_array() const { return is_array_; }
  // The next element; nothing at the end of the array, or where the text stops being a JSON
  // array (error() then says why).
  std::optional<JsonValue> next();
  // Elements given so far.
  std::size_t count() const { return count_; }
  bool ok() const { return error_.empty(); }
  // Why the reading stopped early, with the byte offset in the text; empty while it has not.
  const std::string& error() const { return error_; }

 private:
  enum class State { kFirst, kMore, kEnded };
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t count_ = 0;
  bool is_array_ = false;
  State state_ = State::kEnded;
  std::string error_;
};

// The text of a JSON string literal (as JSON.stringify writes one), in UTF-8; an escaped lone
// surrogate becomes U+FFFD, as the engine's own UTF-8 conversion does. Anything that is not a
// well-formed literal comes back unchanged, quotes and all, so it never equals a declared name.
std::string decode_json_string(std::string_view literal);

// Longest nesting of arrays and objects read_json accepts.
inline constexpr int kMaxJsonDepth = 512;

}  // namespace shell::detail
