/*
 * Checks, repairs and decodes UTF-8 by walking a byte index forward, which decode_step or
 * next_code_point moves past what it read.
 */
#include "shell/utf8.hpp"

namespace shell::utf8 {

void append_non_ascii(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode(c, bytes));
}

bool is_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    } else if (!decode_step(bytes, i).well_formed) {
      return false;
    }
  }
  return true;
}

std::string replace_invalid(std::string_view bytes) {
  // Valid input is copied whole; only malformed input needs the second, rebuilding pass.
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    const Step step = decode_step(bytes, i);
    if (step.well_formed) {
      out.append(bytes.substr(start, i - start));
    } else {
      // U+FFFD, once per malformed step, so the result can outgrow the input: a lone 0xFF becomes
      // three bytes.
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

std::u32string decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) out.push_back(next_code_point(bytes, i));
  return out;
}

}  // namespace shell::utf8
