/*
 * Splits one posted string into flags, token, origin, command and payload, by fixed offsets in the
 * header and by the first two line breaks.
 */
#include "relay_message.hpp"

#include <algorithm>

#include "call_router.hpp"

namespace shell::detail {

namespace {
constexpr char kWait = '1';
}

Result<RelayMessage> read_relay_message(std::string_view text) {
  std::size_t header_end = std::min(text.find('\n'), text.size());
  std::string_view header = text.substr(0, header_end);
  // Three flags and the token make 39 characters, so a header of exactly 39 passes with an empty
  // origin.
  if (header.size() < 3 + kTokenLength) return fail("malformed page call");
  RelayMessage message;
  message.wait = header[0] == kWait;
  message.top = header[1] == '1';
  message.bytes = header[2] == '1';
  message.token = header.substr(3, kTokenLength);
  message.origin = header.substr(3 + kTokenLength);
  if (message.wait) return message;

  std::size_t command_end = text.find('\n', header_end + 1);
  // Later line breaks stay in the payload, which may be empty.
  if (header_end == text.size() || command_end == std::string_view::npos)
    return fail("malformed page call");
  message.command = decode_json_string(text.substr(header_end + 1, command_end - header_end - 1));
  message.body = text.substr(command_end + 1);
  return message;
}

}  // namespace shell::detail
