// The installer-piece base64 decoder against a plain one-symbol-at-a-time reading of the same
// rules: both must agree on every input, and the output must fit the reserved buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "update/base64.hpp"

namespace {

std::optional<std::string> reference_decode(std::string_view text) {
  static const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, pending = 0;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    const std::size_t value = alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
    bits &= (1u << pending) - 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = vimel::decode_base64(text);
  const auto reference = reference_decode(text);
  if (ours.has_value() != reference.has_value()) std::abort();
  if (ours) {
    if (ours->capacity() != size / 4 * 3 + 3 || ours->size() > ours->capacity()) std::abort();
    if (ours->view() != *reference) std::abort();
  }
  return 0;
}
