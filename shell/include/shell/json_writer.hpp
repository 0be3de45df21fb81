// Writing JSON texts: the answers of commands and built-ins, and the payloads of events.
//
// A Writer appends to one string as values are given, in the order they appear in the text:
//
//   json::Writer out;
//   out.begin_object().key("x").integer(3).key("name").string(name).end_object();
//   reply.resolve(std::move(out).take());  // {"x":3,"name":"..."}
//
// Commas and the colons after keys are put in by the writer; nothing but the output string is
// allocated. Strings are always written as valid JSON text: quotes, backslashes and control
// characters are escaped, and each maximal ill-formed UTF-8 subpart of the bytes given becomes
// one U+FFFD, as the page's engine reads such bytes (shell/utf8.hpp). The caller keeps the
// structure sound: a key before each value of an object, none in an array, every container
// closed before the text is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell::json {

class Writer {
 public:
  Writer() = default;
  // Starts with room for `expected_bytes` of text.
  explicit Writer(std::size_t expected_bytes) { out_.reserve(expected_bytes); }

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The name of the next member of the object being written.
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& boolean(bool value);
  Writer& null();
  // A finite number in its shortest round-trip form; null for a value that JSON cannot carry
  // (NaN, infinities), as JSON.stringify writes them.
  Writer& number(double value);
  Writer& integer(std::int64_t value);
  Writer& unsigned_integer(std::uint64_t value);

  // Open objects and arrays.
  int depth() const { return depth_; }
  // The text written so far.
  std::string_view text() const { return out_; }
  // The text, for a writer whose containers are all closed.
  std::string take() &&;

 private:
  // A comma before a value or key that follows another in the same container.
  void separate() {
    if (after_value_) out_.push_back(',');
  }
  Writer& open(char bracket);
  Writer& close(char bracket);
  Writer& scalar(std::string_view text);

  std::string out_;
  int depth_ = 0;
  bool after_value_ = false;  // a value (or a closed container) was the last thing written
};

// Appends `text` as a JSON string literal, quotes included (see Writer::string).
void append_string(std::string& out, std::string_view text);

// Single values as JSON texts, for answers that are one scalar.
inline std::string null() { return "null"; }
inline std::string boolean(bool value) { return value ? "true" : "false"; }
std::string unsigned_integer(std::uint64_t value);
std::string string(std::string_view text);

}  // namespace shell::json
