/*
 * Takes relay text apart at its line breaks and refuses what does not fit the layout. A header
 * line is a kind digit, two flag characters, a token of fixed length and the origin.
 * read_relay_batch gives its first line to read_relay_message, then walks the rest two lines per
 * call: flag with command, then payload. relay_head_end only locates the end of a single call's
 * head and validates nothing.
 */
#include "calls/relay_message.hpp"

#include <algorithm>

#include "invoke/json_reader.hpp"

namespace shell::detail {

Result<RelayMessage> read_relay_message(std::string_view text) {
  if (text.size() > kMaxHeadLength) return fail("malformed page call");
  std::size_t header_end = std::min(text.find('\n'), text.size());
  std::string_view header = text.substr(0, header_end);
  // The origin may be empty, but the kind, both flags and the whole token must be present; this
  // keeps the indexing and substr calls below in range.
  if (header.size() < 3 + kTokenLength) return fail("malformed page call");
  RelayMessage message;
  switch (header[0]) {
    case '0':
      message.kind = RelayKind::kCall;
      break;
    case '1':
      message.kind = RelayKind::kWait;
      break;
    case '2':
      message.kind = RelayKind::kCheck;
      break;
    case '3':
      message.kind = RelayKind::kGone;
      break;
    case '4':
      message.kind = RelayKind::kHidden;
      break;
    case '5':
      message.kind = RelayKind::kShown;
      break;
    case '6':
      message.kind = RelayKind::kHello;
      break;
    case '7':
      message.kind = RelayKind::kBatch;
      break;
    case '8':
      message.kind = RelayKind::kCollect;
      break;
    default:
      return fail("malformed page call");
  }
  message.top = header[1] == '1';
  message.bytes = header[2] == '1';
  message.token = header.substr(3, kTokenLength);
  message.origin = header.substr(3 + kTokenLength);
  if (!message.has_command()) {
    // A notice is the header alone (so is a batch's header, which read_relay_batch gives here
    // without the calls that follow it).
    if (header_end != text.size()) return fail("malformed page call");
    return message;
  }
  if (header_end == text.size()) return fail("malformed page call");
  std::string_view literal = text.substr(header_end + 1);
  // The literal holds no line break of its own: anything after one is not a head we wrote.
  if (literal.find('\n') != std::string_view::npos) return fail("malformed page call");
  message.command = decode_json_string(literal);
  return message;
}

Result<RelayBatch> read_relay_batch(std::string_view text) {
  if (text.size() > 3 * kMaxBatchLength) return fail("malformed page call");
  const std::size_t header_end = text.find('\n');
  if (header_end == std::string_view::npos) return fail("malformed page call");
  auto head = read_relay_message(text.substr(0, header_end));
  if (!head) return fail(std::move(head).error());
  if (head->kind != RelayKind::kBatch) return fail("malformed page call");
  RelayBatch batch;
  batch.head = *head;
  std::size_t at = header_end + 1;
  while (true) {
    // Tested before each further call, so exactly kMaxBatchCalls are accepted and one more refuses
    // the whole batch.
    if (batch.calls.size() == kMaxBatchCalls) return fail("malformed page call");
    const std::size_t literal_end = text.find('\n', at);
    // An empty line has no flag to read. A line break after the last payload also ends here,
    // because it announces another call.
    if (literal_end == std::string_view::npos || literal_end == at)
      return fail("malformed page call");
    const char flag = text[at];
    if (flag != '0' && flag != '1') return fail("malformed page call");
    const std::string_view literal = text.substr(at + 1, literal_end - at - 1);
    if (literal.size() > 2 + 6 * kMaxCommandLength) return fail("malformed page call");
    // The last payload runs to the end of the text and may be empty.
    const std::size_t payload_end = std::min(text.find('\n', literal_end + 1), text.size());
    BatchedCall call;
    call.bytes = flag == '1';
    call.command = decode_json_string(literal);
    call.payload = text.substr(literal_end + 1, payload_end - literal_end - 1);
    batch.calls.push_back(std::move(call));
    if (payload_end == text.size()) break;
    at = payload_end + 1;
  }
  return batch;
}

// For a call, returns the index of the line break after the command: the head lies before it, the
// payload starts one past it, and npos means one of the two line breaks is absent. Text of another
// kind, or empty text, is all head.
std::size_t relay_head_end(std::string_view text) {
  if (text.empty() || text[0] != static_cast<char>(RelayKind::kCall)) return text.size();
  std::size_t header_end = text.find('\n');
  if (header_end == std::string_view::npos) return std::string_view::npos;
  return text.find('\n', header_end + 1);
}

}  // namespace shell::detail
