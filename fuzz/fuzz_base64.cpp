// The base64 decoders against other readings of the same rules: the lenient one (installer
// pieces) against a plain one-symbol-at-a-time reading, the strict one (keys and signatures)
// against libsodium's strict decoding, which the signature check used before. They must agree,
// and the output must fit the reserved buffer. The lenient one decoded a block at a time must
// give the same bytes as decoded whole.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base64.hpp"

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

// libsodium's reading: standard alphabet, padding required, nothing ignored, the whole text.
std::optional<std::string> sodium_decode(std::string_view text) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out.data()), written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = shell::decode_base64(text);
  const auto reference = reference_decode(text);
  if (ours.has_value() != reference.has_value()) std::abort();
  if (ours) {
    if (ours->capacity() != size / 4 * 3 + 3 || ours->size() > ours->capacity()) std::abort();
    if (ours->view() != *reference) std::abort();
  }

  // Decoded a block at a time (the installer's file takes them so), in blocks of a size taken
  // from the text's first byte: the same bytes, or the same refusal.
  if (shell::is_lenient_base64(text) != ours.has_value()) std::abort();
  {
    const std::size_t room = size == 0 ? 1 : 1 + data[0] % 97;
    std::vector<unsigned char> block(room);
    shell::Base64Blocks blocks(text);
    std::string joined;
    for (;;) {
      std::size_t written = 0;
      const auto step = blocks.next(block.data(), room, written);
      if (written > room) std::abort();
      joined.append(reinterpret_cast<const char*>(block.data()), written);
      if (step == shell::Base64Blocks::Step::kBad) {
        if (ours || blocks.rest_is_valid()) std::abort();
        break;
      }
      if (step == shell::Base64Blocks::Step::kEnd) {
        if (!ours || joined != ours->view()) std::abort();
        break;
      }
      if (written != room) std::abort();
    }
  }

  const auto strict = shell::decode_base64_strict(text);
  if (strict) {
    if (strict->size() > strict->capacity()) std::abort();
    // Canonical text is also lenient text, with the same bytes.
    if (!ours || ours->view() != strict->view()) std::abort();
  }
  // Debian 12's libsodium reads bytes from 0x80 up as "/"; the strict decoder refuses them, and
  // agrees with libsodium on everything else.
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) {
    if (strict) std::abort();
    return 0;
  }
  const auto sodium = sodium_decode(text);
  if (strict.has_value() != sodium.has_value()) std::abort();
  if (strict && strict->view() != *sodium) std::abort();
  return 0;
}
