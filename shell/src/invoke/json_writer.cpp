/*
 * Builds JSON text by appending to a string, with no document tree in between. Writer methods call
 * separate() before a key, a value or an opening bracket, then append the text and record in
 * after_value_ whether a finished value now stands last. depth_ counts the open containers, and
 * take() hands the text over once they are all closed. The free functions use the same append
 * helpers to give one value as its own string.
 */
#include "shell/json_writer.hpp"

#include <simdjson.h>

#include <cassert>
#include <charconv>
#include <cmath>

#include "shell/utf8.hpp"

namespace shell::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that a JSON string literal cannot hold as they are.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\f':
      out.append("\\f");
      return;
    default: {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      out.append(escape, sizeof escape);
    }
  }
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit values take 20 characters, sign included. to_chars writes no terminator, so
  // its end pointer bounds the append.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// JSON has no NaN or infinity, so both become null. Other values get the shortest text that reads
// back to the same double: 1.0 is written as 1.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char digits[32];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  // Valid UTF-8 (nearly every text) is copied in runs between the bytes that need escaping;
  // otherwise bytes from 0x80 up are read a code point at a time.
  const bool valid_utf8 = simdjson::validate_utf8(text.data(), text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.reserve(out.size() + n + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (needs_escape(c)) {
      out.append(text.data() + run, i - run);
      append_escape(out, c);
      // The run restarts past the escaped byte. For a"b, the quote at index 1 flushes a, and the
      // run starts again at 2 with b.
      run = ++i;
    } else if (c < 0x80 || valid_utf8) {
      ++i;
    } else {
      out.append(text.data() + run, i - run);
      // decode_step moves i past the bytes it reads, so their start is kept to copy a well-formed
      // sequence unchanged.
      const std::size_t start = i;
      if (utf8::decode_step(text, i).well_formed) {
        out.append(text.data() + start, i - start);
      } else {
        out.append("\xef\xbf\xbd");  // U+FFFD
      }
      run = i;
    }
  }
  out.append(text.data() + run, n - run);
  out.push_back('"');
}

Writer& Writer::open(char bracket) {
  separate();
  out_.push_back(bracket);
  ++depth_;
  after_value_ = false;
  return *this;
}

// No separate() here, so an empty container closes as [] or {}. The closed container then counts
// as a finished value in its parent.
Writer& Writer::close(char bracket) {
  assert(depth_ > 0);
  out_.push_back(bracket);
  --depth_;
  after_value_ = true;
  return *this;
}

// The text goes in unescaped, so it must already be a JSON token.
Writer& Writer::scalar(std::string_view text) {
  separate();
  out_.append(text);
  after_value_ = true;
  return *this;
}

Writer& Writer::begin_object() { return open('{'); }
Writer& Writer::end_object() { return close('}'); }
Writer& Writer::begin_array() { return open('['); }
Writer& Writer::end_array() { return close(']'); }

Writer& Writer::key(std::string_view name) {
  separate();
  append_string(out_, name);
  out_.push_back(':');
  // A value is still due after the colon, so the next separate() must not see a finished one.
  after_value_ = false;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  separate();
  append_string(out_, text);
  after_value_ = true;
  return *this;
}

Writer& Writer::boolean(bool value) { return scalar(value ? "true" : "false"); }
Writer& Writer::null() { return scalar("null"); }

Writer& Writer::number(double value) {
  separate();
  append_number(out_, value);
  after_value_ = true;
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  separate();
  append_integer(out_, value);
  after_value_ = true;
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t value) {
  separate();
  append_integer(out_, value);
  after_value_ = true;
  return *this;
}

std::string Writer::take() && {
  assert(depth_ == 0);
  depth_ = 0;
  after_value_ = false;
  return std::move(out_);
}

std::string unsigned_integer(std::uint64_t value) {
  std::string out;
  append_integer(out, value);
  return out;
}

std::string string(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

}  // namespace shell::json
