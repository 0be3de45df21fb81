// The messages that the page API's relay (page_api_relay.js) posts to the native side, read
// before anything else is done with them. No toolkit types here, so the reader is tested and
// fuzzed without a display.
//
// A message is one string: a head, and for a call a line break and the payload (relay_head_end
// finds where the head ends); or for a larger call, [head, payload], so that the native side
// converts the head alone and decides before it reads a character of the payload. The head is
//   "<kind><1 if top><1 if bytes><token><origin>"            a notice (kinds below)
//   that, "\n" and the command as a JSON string literal      a call or a check
// The token names the calling document's event channel (kTokenLength characters); the origin
// is the calling frame's, as the relay read it in its own world, and holds no line break.
//
// A batch carries the small calls that a document made in one task, up to kMaxBatchCalls, as
// one string: the header of kind kBatch, then for each call a line break, "1" for a byte
// payload or "0", the command as a JSON string literal, a line break and the payload (neither
// a literal nor a payload, JSON text or base64, holds a line break).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::detail {

inline constexpr std::size_t kTokenLength = 36;

// The longest head the native side converts: the fields, an origin (a scheme, a host of at
// most 253 characters and a port, with ample room) and a command literal of the longest
// command name the relay sends (kMaxCommandLength characters, each at most 6 as an escape).
inline constexpr std::size_t kMaxCommandLength = 1024;
inline constexpr std::size_t kMaxHeadLength = 3 + kTokenLength + 2048 + 2 + 6 * kMaxCommandLength;

enum class RelayKind : char {
  kCall = '0',     // a call; its payload comes apart from the head
  kWait = '1',     // a frame below the top asks for its events
  kCheck = '2',    // may this call be made? (before a large payload goes the slow way)
  kGone = '3',     // the document was unloaded for good (or its frame removed)
  kHidden = '4',   // the document went into the back/forward cache
  kShown = '5',    // the document came back from the back/forward cache
  kHello = '6',    // the document introduces itself (its token, origin and frame)
  kBatch = '7',    // several calls (read with read_relay_batch)
  kCollect = '8',  // the answer of a batch's call that was not ready with the batch's answers;
                   // its "command" is the answer's key (see LateAnswers)
};

// The most calls one batch may carry, and the longest batch the relay sends (characters of the
// whole message; the native side reads at most three bytes for each).
inline constexpr std::size_t kMaxBatchCalls = 1024;
inline constexpr std::size_t kMaxBatchLength = std::size_t{1} << 20;

struct RelayMessage {
  RelayKind kind = RelayKind::kCall;
  bool top = false;    // from the web view's top-level frame
  bool bytes = false;  // the payload is base64 of a raw byte body
  std::string_view token;
  std::string_view origin;
  std::string command;  // decoded from its literal (calls and checks only)

  bool has_command() const {
    return kind == RelayKind::kCall || kind == RelayKind::kCheck || kind == RelayKind::kCollect;
  }
};

// Reads the head `text`; views of the result point into it. Fails with "malformed page call".
Result<RelayMessage> read_relay_message(std::string_view text);

// One call of a batch; views point into the batch's text.
struct BatchedCall {
  bool bytes = false;
  std::string command;  // decoded from its literal
  std::string_view payload;
};

struct RelayBatch {
  RelayMessage head;  // kind kBatch: top, token and origin of every call
  std::vector<BatchedCall> calls;
};

// Reads the batch `text` (a message whose kind is kBatch): its header, then one to
// kMaxBatchCalls calls. Fails with "malformed page call".
Result<RelayBatch> read_relay_batch(std::string_view text);

// Where the head of message `text` (or of its beginning) ends: for a call, at the line break
// after the command literal, which the payload follows; for anything else, at the end of the
// text. npos when a call's head does not end within `text`.
std::size_t relay_head_end(std::string_view text);

}  // namespace shell::detail
