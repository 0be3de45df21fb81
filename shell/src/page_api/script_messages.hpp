// The carrier of most page calls: the relay's messages, posted to a handler that is registered
// in the relay's private world only, or (those of one string) sent by the function that the
// shell's web-process extension defines in that world only, as user messages of the web page
// (webext/page_calls.cpp). The caller is the origin that the relay read in
// that world and the web view the message arrived for (README.md says why neither can be
// forged). Also carries the relay's notices about its document (gone, hidden, shown) and the
// waits of frames for their events.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "calls/call_router.hpp"
#include "calls/relay_message.hpp"
#include "page_api/event_hub.hpp"
#include "page_api/replies.hpp"
#include "page_api/view_record.hpp"
#include "shell/app_handle.hpp"

namespace shell::detail {

class ScriptMessages {
 public:
  ScriptMessages(const CallRouter& router, EventHub& events, std::shared_ptr<BytesPickup> pickup)
      : router_(router), events_(events), pickup_(std::move(pickup)) {}

  // A message of the relay of a document in `record`'s view: a head alone (a notice, a wait or
  // a check), a call's head, a line break and its payload, or a larger call as [head, payload].
  // Only the head is read before the decision; the payload, only for a permitted call within
  // the size limit. `app` is null until the application is attached.
  void handle(ViewRecord& record, const AppHandle* app, JSCValue* message,
              WebKitScriptMessageReply* reply);

  // A message of the relay that the shell's web-process extension carried as a user message of
  // `record`'s view (ScriptReplyChannel::kCallMessage): the same as above, one string, but for
  // waits, which go through the message handler only.
  void handle_user(ViewRecord& record, const AppHandle* app, WebKitUserMessage* message);

 private:
  // Answers a notice (and takes a wait or a collection); true when `relayed` is a call or a
  // check, to be decided by the caller.
  bool answer_notice(ViewRecord& record, RelayMessage& relayed,
                     std::unique_ptr<ScriptReplyChannel>& channel, WebKitScriptMessageReply* reply,
                     JSCContext* context);
  // A message of one string, by either carrier: a batch, a notice, or a call's head and its
  // payload after a line break. `reply` and `context` are the message handler's, null for a
  // user message; only a wait needs them.
  void handle_text(ViewRecord& record, const AppHandle& app, std::string_view text,
                   std::unique_ptr<ScriptReplyChannel> channel, WebKitScriptMessageReply* reply,
                   JSCContext* context);
  // Decides a call or a check of `relayed` and routes a permitted call with its payload: `body`,
  // or the string `payload_value` when not null (the second half of a larger call), converted
  // only for a permitted call within the size limit.
  void decide(ViewRecord& record, const AppHandle& app, RelayMessage& relayed,
              std::string_view body, JSCValue* payload_value,
              std::unique_ptr<ScriptReplyChannel> channel);
  // A batch of small calls (RelayBatch), answered by one reply.
  void handle_batch(ViewRecord& record, const AppHandle& app, std::string_view text,
                    std::unique_ptr<ScriptReplyChannel> channel);

  const CallRouter& router_;
  EventHub& events_;
  std::shared_ptr<BytesPickup> pickup_;
  std::shared_ptr<LateAnswers> late_ = std::make_shared<LateAnswers>();
};

}  // namespace shell::detail
