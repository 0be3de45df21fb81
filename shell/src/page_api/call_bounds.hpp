// The bounds of a page call, shared by both carriers and told to the relay.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/base64.hpp"
#include "shell/invoke.hpp"

namespace shell::detail {

// The largest call: 80 Mi characters of arguments. The largest calls a panel makes are its
// installer pieces, about 1.4 Mi characters each, and the benchmarks stream pieces of up to
// 64 Mi characters; a call of more is refused by the relay before it is sent, and by the
// carriers before its payload is read. On the call scheme the body is UTF-8, at most 3 bytes
// per character.
inline constexpr std::size_t kMaxCallLength = std::size_t{80} << 20;
inline constexpr std::size_t kMaxCallBytes = 3 * kMaxCallLength;
// Calls of up to this many characters the relay sends as one string, converted whole: as cheap
// as taking their head apart first (page_api_relay.js).
inline constexpr std::size_t kWholeMessage = 16384;
// From how many characters of payload on the relay sends a call through the call scheme.
inline constexpr std::size_t kSchemeLength = 65536;

// Decoded bytes, held in the buffer they were decoded into.
class DecodedBytes : public PayloadBlock {
 public:
  explicit DecodedBytes(ByteBuffer bytes) : bytes_(std::move(bytes)) {}
  std::string_view view() const override { return bytes_.view(); }

 private:
  ByteBuffer bytes_;
};

// The raw byte body of a call, sent as base64 by the relay; nothing when it is not base64.
inline std::optional<Payload> bytes_payload(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return std::nullopt;
  return Payload::bytes(std::make_shared<DecodedBytes>(std::move(*bytes)));
}

}  // namespace shell::detail
