// The messages that the page API's relay (page_api_relay.js) posts to the native side, read
// before anything else is done with them. No toolkit types here, so the reader is tested and
// fuzzed without a display.
//
// A message is one string:
//   "<kind><1 if top><1 if bytes><token><origin>"          a wait for events (kind '1')
//   that header, "\n", the command as a JSON string literal,
//   "\n" and the payload                                   a call (any other kind)
// The token names the calling document's event channel (kTokenLength characters); the origin
// is the calling frame's, as the relay read it in its own world, and holds no line break.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::detail {

inline constexpr std::size_t kTokenLength = 36;

struct RelayMessage {
  bool wait = false;   // a wait for events; there is no command or payload
  bool top = false;    // from the web view's top-level frame
  bool bytes = false;  // the payload is base64 of a raw byte body
  std::string_view token;
  std::string_view origin;
  std::string command;    // decoded from its literal (calls only)
  std::string_view body;  // the payload text (calls only)
};

// Reads `text`; views of the result point into it. Fails with "malformed page call".
Result<RelayMessage> read_relay_message(std::string_view text);

}  // namespace shell::detail
