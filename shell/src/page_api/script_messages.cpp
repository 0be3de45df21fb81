#include "page_api/script_messages.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "calls/relay_message.hpp"
#include "calls/resource_table.hpp"
#include "page_api/call_bounds.hpp"

namespace shell::detail {

namespace {

// The length of a string value in UTF-16 units, as script sees it, read without converting the
// string; infinite for anything that has none.
double string_length(JSCValue* value) {
  g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
  if (!length || !jsc_value_is_number(length)) return HUGE_VAL;
  return jsc_value_to_double(length);
}

std::string_view bytes_view(GBytes* bytes) {
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  return data ? std::string_view(data, size) : std::string_view();
}

std::string call_too_large() {
  return "call too large (at most " + std::to_string(kMaxCallLength) + " characters of arguments)";
}

}  // namespace

void ScriptMessages::handle(ViewRecord& record, const AppHandle* app, JSCValue* message,
                            WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  auto channel =
      std::make_unique<ScriptReplyChannel>(reply, context, record.ticket(), pickup_, record.id());
  channel->set_event_flush(events_.channels().flusher());
  if (app == nullptr) return channel->reject("malformed page call");
  // A small message is one string, converted whole: that costs no more than taking its head
  // apart. A larger call comes as [head, payload]: the head alone is converted before the
  // decision, and the payload's length is known without converting it.
  if (jsc_value_is_string(message)) {
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(message);
    return handle_text(record, *app, bytes_view(bytes), std::move(channel), reply, context);
  }
  if (!jsc_value_is_array(message)) return channel->reject("malformed page call");
  g_autoptr(JSCValue) head_value = jsc_value_object_get_property_at_index(message, 0);
  g_autoptr(JSCValue) payload_value = jsc_value_object_get_property_at_index(message, 1);
  if (!jsc_value_is_string(head_value) || !jsc_value_is_string(payload_value) ||
      string_length(head_value) > static_cast<double>(kMaxHeadLength)) {
    return channel->reject("malformed page call");
  }
  g_autoptr(GBytes) head_bytes = jsc_value_to_string_as_bytes(head_value);
  auto read = read_relay_message(bytes_view(head_bytes));
  if (!read) return channel->reject(read.error());
  if (read->kind != RelayKind::kCall) return channel->reject("malformed page call");
  if (!answer_notice(record, *read, channel, reply, context)) return;
  decide(record, *app, *read, {}, payload_value, std::move(channel));
}

void ScriptMessages::handle_text(ViewRecord& record, const AppHandle& app, std::string_view text,
                                 std::unique_ptr<ScriptReplyChannel> channel,
                                 WebKitScriptMessageReply* reply, JSCContext* context) {
  if (!text.empty() && text[0] == static_cast<char>(RelayKind::kBatch))
    return handle_batch(record, app, text, std::move(channel));
  // The relay sends nothing larger than this as one string.
  if (text.size() > 3 * kWholeMessage) return channel->reject("malformed page call");
  const std::size_t head_end = relay_head_end(text);
  if (head_end == std::string_view::npos) return channel->reject("malformed page call");
  auto read = read_relay_message(text.substr(0, head_end));
  if (!read) return channel->reject(read.error());
  if (!answer_notice(record, *read, channel, reply, context)) return;
  // The payload follows the head's line break; a check's head is the whole text.
  const std::string_view body = text.substr(std::min(head_end + 1, text.size()));
  decide(record, app, *read, body, nullptr, std::move(channel));
}

void ScriptMessages::decide(ViewRecord& record, const AppHandle& app, RelayMessage& relayed,
                            std::string_view body, JSCValue* payload_value,
                            std::unique_ptr<ScriptReplyChannel> channel) {
  const Caller caller{relayed.origin, record.window(app), record.handle(), relayed.top,
                      relayed.token};
  // Decided before the payload is copied or decoded: a refused call costs no more.
  auto permit = router_.permitted(std::move(relayed.command), caller);
  if (!permit) return channel->reject(std::move(permit).error());
  if (relayed.kind == RelayKind::kCheck) return channel->resolve("null");
  g_autoptr(GBytes) payload_bytes = nullptr;
  if (payload_value != nullptr) {
    if (string_length(payload_value) > static_cast<double>(kMaxCallLength))
      return channel->reject(call_too_large());
    payload_bytes = jsc_value_to_string_as_bytes(payload_value);
    body = bytes_view(payload_bytes);
  }
  std::optional<Payload> payload =
      relayed.bytes ? bytes_payload(body) : Payload::json(std::string(body));
  if (!payload) return channel->reject("malformed page call");
  Reply answer(std::move(channel), permit->command());
  router_.route(std::move(*permit), std::move(*payload), app, events_, std::move(answer));
}

bool ScriptMessages::answer_notice(ViewRecord& record, RelayMessage& relayed,
                                   std::unique_ptr<ScriptReplyChannel>& channel,
                                   WebKitScriptMessageReply* reply, JSCContext* context) {
  const std::uint64_t view_id = record.id();
  // Only a relay posts here: whatever it says of its frame is the frame's own (README.md), and
  // it is what a call of this document by the call scheme is taken to come from.
  record.note_frame(relayed.token, relayed.origin, relayed.top);
  channel->set_caller(relayed.token);
  switch (relayed.kind) {
    case RelayKind::kWait:
      // Only through the message handler, whose reply the event channels hold.
      if (reply == nullptr) {
        channel->reject("malformed page call");
        return false;
      }
      // Answered by the event channels, now or when there are events.
      events_.channels().wait(view_id, relayed.top, relayed.token, reply, context);
      return false;
    case RelayKind::kGone:
      // The document was unloaded for good: what was kept for it goes.
      events_.channels().drop_document(view_id, relayed.token);
      router_.resources().release_document(view_id, relayed.token);
      record.forget_frame(relayed.token);
      channel->resolve("null");
      return false;
    case RelayKind::kHidden:
    case RelayKind::kShown:
      events_.channels().set_hidden(view_id, relayed.token, relayed.kind == RelayKind::kHidden);
      if (relayed.kind == RelayKind::kShown)
        router_.resources().document_shown(view_id, relayed.token);
      channel->resolve("null");
      return false;
    case RelayKind::kHello:
      channel->resolve("null");
      return false;
    case RelayKind::kBatch:  // read above, as a whole message only
      channel->reject("malformed page call");
      return false;
    case RelayKind::kCollect:
      // The late answer of a batched call of this document.
      late_->collect(view_id, relayed.token, relayed.command, std::move(channel));
      return false;
    case RelayKind::kCheck:
    case RelayKind::kCall:
      break;
  }
  return true;
}

void ScriptMessages::handle_user(ViewRecord& record, const AppHandle* app,
                                 WebKitUserMessage* message) {
  auto channel =
      std::make_unique<ScriptReplyChannel>(message, record.ticket(), pickup_, record.id());
  channel->set_event_flush(events_.channels().flusher());
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (app == nullptr || parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING))
    return channel->reject("malformed page call");
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(parameters, &size, 1);
  // A frame waits for its events through the message handler only: no reply of its here.
  handle_text(record, *app, std::string_view(static_cast<const char*>(data), data ? size : 0),
              std::move(channel), nullptr, nullptr);
}

// Each call of the batch is decided and routed as a call of its own message would be, one after
// the other in the batch's order; their answers go back together (BatchAnswers), those not
// ready by then later (LateAnswers). A refused or malformed call is answered with its error in
// its place; the others go on.
void ScriptMessages::handle_batch(ViewRecord& record, const AppHandle& app, std::string_view text,
                                  std::unique_ptr<ScriptReplyChannel> channel) {
  auto batch = read_relay_batch(text);
  if (!batch) return channel->reject(batch.error());
  const RelayMessage& head = batch->head;
  record.note_frame(head.token, head.origin, head.top);
  channel->set_caller(head.token);
  const Caller caller{head.origin, record.window(app), record.handle(), head.top, head.token};
  auto answers =
      std::make_shared<BatchAnswers>(std::move(channel), batch->calls.size(), late_, record.id(),
                                     std::string(head.token), record.ticket());
  for (std::size_t i = 0; i < batch->calls.size(); ++i) {
    BatchedCall& call = batch->calls[i];
    auto slot = std::make_unique<BatchSlot>(answers, i);
    auto permit = router_.permitted(std::move(call.command), caller);
    if (!permit) {
      slot->reject(std::move(permit).error());
      continue;
    }
    std::optional<Payload> payload =
        call.bytes ? bytes_payload(call.payload) : Payload::json(std::string(call.payload));
    if (!payload) {
      slot->reject("malformed page call");
      continue;
    }
    Reply answer(std::move(slot), permit->command());
    router_.route(std::move(*permit), std::move(*payload), app, events_, std::move(answer));
  }
  answers->seal();
}

}  // namespace shell::detail
