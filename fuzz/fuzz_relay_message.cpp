// The relay's messages under arbitrary input: the head found and read or refused, never more. A
// read head's parts are views into the text, in order: the token, then the origin; only calls
// and checks carry a command, and a notice is the header alone. The same text read as a batch:
// refused, or its calls' payloads in order within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calls/relay_message.hpp"

namespace {

// A batch read from `text`: its calls' payloads are pieces of the text, in order, and there are
// one to kMaxBatchCalls of them.
void check_batch(std::string_view text) {
  auto batch = shell::detail::read_relay_batch(text);
  if (!batch.ok()) return;
  if (batch->head.kind != shell::detail::RelayKind::kBatch) std::abort();
  if (batch->calls.empty() || batch->calls.size() > shell::detail::kMaxBatchCalls) std::abort();
  const char* last = text.data();
  for (const auto& call : batch->calls) {
    if (call.payload.data() < last ||
        call.payload.data() + call.payload.size() > text.data() + text.size())
      std::abort();
    if (call.payload.find('\n') != std::string_view::npos) std::abort();
    last = call.payload.data() + call.payload.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view whole(reinterpret_cast<const char*>(data), size);
  check_batch(whole);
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
