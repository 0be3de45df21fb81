// Internal: the strict JSON reader behind call payloads.
//
// The reader checks the whole text against the JSON grammar (RFC 8259: UTF-8, no trailing
// commas, no leading zeros, no unescaped control characters, nothing after the value) and keeps,
// for a top-level object, where each member's value sits in the text. Values are converted only
// when a decoder asks for them, so a large string argument is scanned once and copied once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

enum class JsonType { kNull, kBoolean, kNumber, kString, kArray, kObject };

// The name of a JSON type in messages: "null", "boolean", "number", "string", "array", "object".
std::string_view json_type_name(JsonType type);

struct JsonMember {
  std::string key;  // decoded
  JsonType type;
  std::size_t begin;  // the value's text, [begin, end) in the payload
  std::size_t end;
  bool has_escapes;  // strings: the literal holds at least one backslash escape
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

// The text of a JSON string literal (as JSON.stringify writes one), in UTF-8; an escaped lone
// surrogate becomes U+FFFD, as the engine's own UTF-8 conversion does. Anything that is not a
// well-formed literal comes back unchanged, quotes and all, so it never equals a declared name.
std::string decode_json_string(std::string_view literal);

// Longest nesting of arrays and objects read_json accepts.
inline constexpr int kMaxJsonDepth = 512;

}  // namespace shell::detail
