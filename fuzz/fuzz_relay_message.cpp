// The relay's messages under arbitrary input: the head found and read or refused, never more. A
// read head's parts are views into the text, in order: the token, then the origin; only calls
// and checks carry a command, and a notice is the header alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calls/relay_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view whole(reinterpret_cast<const char*>(data), size);
  // A whole message: its head ends within it, or it is refused; the rest is the payload.
  std::size_t head_end = shell::detail::relay_head_end(whole);
  if (head_end != std::string_view::npos && head_end > size) std::abort();
  if (head_end == std::string_view::npos) {
    // Refused before its head is read; the reader must still cope with such text.
    (void)shell::detail::read_relay_message(whole);
    return 0;
  }
  std::string_view text = whole.substr(0, head_end);
  auto read = shell::detail::read_relay_message(text);
  if (!read.ok()) return 0;
  const shell::detail::RelayMessage& message = *read;
  auto inside = [&](std::string_view part) {
    return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
  };
  if (text.size() > shell::detail::kMaxHeadLength) std::abort();
  if (message.token.size() != shell::detail::kTokenLength || !inside(message.token)) std::abort();
  if (!inside(message.origin) || message.origin.find('\n') != std::string_view::npos) std::abort();
  if (message.token.data() != text.data() + 3) std::abort();
  if (message.origin.data() != message.token.data() + message.token.size()) std::abort();
  std::size_t header_end = 3 + message.token.size() + message.origin.size();
  if (!message.has_command()) {
    if (!message.command.empty() || header_end != text.size()) std::abort();
    return 0;
  }
  if (header_end >= text.size() || text[header_end] != '\n') std::abort();
  if (text.substr(header_end + 1).find('\n') != std::string_view::npos) std::abort();
  return 0;
}
