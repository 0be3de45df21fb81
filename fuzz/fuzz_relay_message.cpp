// The relay's messages under arbitrary input: read or refused, never more. A read message's
// parts are views into the text, in order: header fields, then for a call the command literal
// and the payload, which runs to the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relay_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = shell::detail::read_relay_message(text);
  if (!read.ok()) return 0;
  const shell::detail::RelayMessage& message = *read;
  auto inside = [&](std::string_view part) {
    return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
  };
  if (message.token.size() != shell::detail::kTokenLength || !inside(message.token)) std::abort();
  if (!inside(message.origin) || message.origin.find('\n') != std::string_view::npos) std::abort();
  if (message.token.data() != text.data() + 3) std::abort();
  if (message.wait) {
    if (!message.command.empty() || !message.body.empty()) std::abort();
    return 0;
  }
  if (!inside(message.body) || message.body.data() + message.body.size() != text.data() + size)
    std::abort();
  if (message.body.data() <= message.origin.data() + message.origin.size()) std::abort();
  return 0;
}
