// Internal: where the answers of page calls go. A reply channel holds references to what it
// answers through (the script message reply or the scheme request), so a call may be answered
// after the handler has returned. Answers are given on the main thread.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gsupport/owned.hpp"
#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace shell::detail {

// Sends what the event channels gathered for a web view this main-loop turn (EventChannels).
// A reply channel calls it before it answers, so that the events emitted before an answer
// arrive before the answer.
class EventFlush {
 public:
  virtual ~EventFlush() = default;
  virtual void flush_view(std::uint64_t view_id) = 0;
};

// Owns a reference to a script message reply (a boxed type, not a GObject).
using ScriptReply = glib::Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// Which document of a web view a call came from: the view's count of top-level documents when
// the call was made. A late answer for a document that has gone (the view navigated or was
// destroyed) is dropped.
class DocumentTicket {
 public:
  DocumentTicket() = default;
  explicit DocumentTicket(const std::shared_ptr<std::uint64_t>& documents)
      : documents_(documents), document_(*documents) {}
  bool current() const {
    auto documents = documents_.lock();
    return documents && *documents == document_;
  }

 private:
  std::weak_ptr<std::uint64_t> documents_;
  std::uint64_t document_ = 0;
};

// Answers of bytes on their way to the pages of each web view: given by a command and not yet
// read from the shell by the engine, on either carrier (waiting in the pickup below, or the body
// of a call scheme response). A page's answers in flight hold at most kMaxBytesInFlight
// together; an answer beyond it is refused. Used on the main thread, and by the engine when it
// lets go of a response body.
class AnswerBudget : public std::enable_shared_from_this<AnswerBudget> {
 public:
  static constexpr std::size_t kMaxBytesInFlight = std::size_t{512} << 20;

  // What one answer holds of its view's budget, given back when it is destroyed.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { give_back(); }

   private:
    friend class AnswerBudget;
    void give_back();
    std::weak_ptr<AnswerBudget> budget_;
    std::uint64_t view_ = 0;
    std::size_t bytes_ = 0;
  };

  // `bytes` more for an answer in `view`, or the text to refuse the answer with.
  Result<Hold> hold(std::uint64_t view, std::size_t bytes);
  // What `view`'s answers hold now.
  std::size_t held(std::uint64_t view) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::size_t> held_;
};

// An answer of bytes in flight: the bytes (shared with their holder, never copied) and what they
// hold of the budget.
struct HeldAnswer {
  SharedBytes bytes;
  AnswerBudget::Hold hold;
};

// Bytes answers waiting for the relay to fetch them. The script message reply carries strings
// and plain values only (an ArrayBuffer arrives as an empty object), so a call answered with
// bytes is answered "2" and a key; the relay then fetches `<call scheme>://localhost/.bytes/<key>`
// with its own fetch, its document's token in a header, and gets the bytes as the response. A key
// is 128 random bits, sent only to the relay of the calling document; it serves one fetch, from
// the same web view and the same document (the token the call came with), while that document
// lives. What waits counts against the view's AnswerBudget.
class BytesPickup {
 public:
  AnswerBudget& budget() { return *budget_; }
  const std::shared_ptr<AnswerBudget>& shared_budget() const { return budget_; }

  // The key to fetch `answer` with, for document `token` of `view`.
  std::string put(std::uint64_t view, std::string_view token, DocumentTicket ticket,
                  HeldAnswer answer);
  // The answer waiting under `key` for document `token` of `view`, taken away; none when
  // unknown, of another view or document, or of a document that has gone.
  std::optional<HeldAnswer> take(std::uint64_t view, std::string_view token, std::string_view key);
  // The key of a call-scheme path "/.bytes/<key>", or none.
  static std::optional<std::string_view> key_of(std::string_view uri, std::string_view scheme);

  // The way around the call scheme, through the shell's web-process extension (webext/): the
  // relay of document `token` asks for the answer under `key` in a user message of view `view`
  // (named kPickupMessage, parameters "(ss)": key and token). Checked as a fetch of the answer
  // is; the answer is then taken, copied into a sealed memfd on a worker thread, and the reply
  // holds that (parameters "(t)": the size). A reply without a descriptor says that nothing
  // came this way. True when `message` was such a request (answered either way).
  bool answer_pickup(std::uint64_t view, WebKitUserMessage* message);
  static constexpr char kPickupMessage[] = "shell-bytes-pickup";

 private:
  struct Waiting {
    std::uint64_t view;
    std::string token;
    DocumentTicket ticket;
    HeldAnswer answer;
  };
  void drop_gone();
  std::shared_ptr<AnswerBudget> budget_ = std::make_shared<AnswerBudget>();
  std::map<std::string, Waiting, std::less<>> waiting_;
};

// Answers through the script message reply of the relay: "1" and the result's JSON text, or "0"
// and the error text (see page_api_relay.js).
class ScriptReplyChannel final : public Reply::Channel {
 public:
  ScriptReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context, DocumentTicket ticket);
  // With somewhere to leave bytes answers for the relay of web view `view` to fetch.
  ScriptReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context, DocumentTicket ticket,
                     std::shared_ptr<BytesPickup> pickup, std::uint64_t view);
  // Answers a message that came from the shell's web-process extension (webext/) as a user
  // message named kCallMessage: the reply is a user message of that name whose parameters are
  // the answer as bytes ("ay").
  ScriptReplyChannel(WebKitUserMessage* request, DocumentTicket ticket,
                     std::shared_ptr<BytesPickup> pickup, std::uint64_t view);
  static constexpr char kCallMessage[] = "shell-call";
  ~ScriptReplyChannel() override;
  ScriptReplyChannel(const ScriptReplyChannel&) = delete;
  ScriptReplyChannel& operator=(const ScriptReplyChannel&) = delete;
  // The calling document's token, once the call's head is read: only its relay fetches the
  // answer's bytes.
  void set_caller(std::string_view token) { token_.assign(token); }
  // The events of the view to send before the answer.
  void set_event_flush(std::weak_ptr<EventFlush> events) { events_ = std::move(events); }
  void resolve(std::string json_text) override;
  void reject(std::string error_text) override;
  // Leaves the bytes in the pickup and answers "2" and their key (see BytesPickup).
  void resolve_bytes(std::string bytes) override;
  void resolve_shared_bytes(SharedBytes bytes) override;
  // Leaves the bytes in the pickup: their key, or why they cannot go.
  Result<std::string> leave_bytes(SharedBytes bytes);
  // The answers of a batch of calls as one reply: "B", then each answer (its tag and text, as
  // a single call is answered) after its length in UTF-16 units and a colon.
  void answer_batch(std::string_view answers);
  // A batched call's answer collected late (LateAnswers): its tag and text as they were given.
  void answer_late(std::string_view answer);

 private:
  void send(char tag, std::string_view text);
  ScriptReply reply_;
  glib::ObjectPtr<JSCContext> context_;
  glib::ObjectPtr<WebKitUserMessage> request_;
  bool answered_ = false;
  DocumentTicket ticket_;
  std::shared_ptr<BytesPickup> pickup_;
  std::uint64_t view_ = 0;
  std::string token_;
  std::weak_ptr<EventFlush> events_;
};

// Answers of batched calls that were not ready when their batch was answered: each waits
// under a key, sent only to the relay of the calling document, until that relay collects it
// (a message of kind kCollect, whose reply is held until the answer is there). A key serves one
// collection, from the same web view and document, while that document lives.
class LateAnswers {
 public:
  // A key for an answer to come, for document `token` of `view`.
  std::string expect(std::uint64_t view, std::string_view token, DocumentTicket ticket);
  // The answer for `key` (tag and text, as a single call's reply): to its collector if it is
  // waiting, else kept for it.
  void give(const std::string& key, char tag, std::string_view text);
  // Document `token` of `view` collects `key`: answered now if the answer is there, else when it
  // comes; "0" and an error when the key is unknown, of another document, or gone.
  void collect(std::uint64_t view, std::string_view token, std::string_view key,
               std::unique_ptr<ScriptReplyChannel> reply);

 private:
  struct Late {
    std::uint64_t view;
    std::string token;
    DocumentTicket ticket;
    std::optional<std::string> answer;              // tag and text
    std::unique_ptr<ScriptReplyChannel> collector;  // waiting for the answer
  };
  void drop_gone();
  std::map<std::string, Late, std::less<>> late_;
};

// The answers of the calls of one batch (RelayBatch), each given to its own BatchSlot and sent
// together, in the calls' order, through the batch's one reply once the batch has been routed
// (seal): a call not answered by then is answered "3" and a key of LateAnswers in its place, and
// its answer goes there when it comes, so that a slow call holds up no other.
class BatchAnswers {
 public:
  BatchAnswers(std::unique_ptr<ScriptReplyChannel> reply, std::size_t calls,
               std::shared_ptr<LateAnswers> late, std::uint64_t view, std::string token,
               DocumentTicket ticket)
      : reply_(std::move(reply)),
        answers_(calls),
        late_keys_(calls),
        late_(std::move(late)),
        view_(view),
        token_(std::move(token)),
        ticket_(std::move(ticket)) {}
  // Call `index`'s answer: its tag ('1' a result, '0' an error, '2' a key of bytes) and text.
  void give(std::size_t index, char tag, std::string_view text);
  // Every call of the batch has been routed: the batch's reply goes.
  void seal();
  ScriptReplyChannel& reply() { return *reply_; }

 private:
  std::unique_ptr<ScriptReplyChannel> reply_;
  std::vector<std::string> answers_;
  std::vector<std::string> late_keys_;
  std::shared_ptr<LateAnswers> late_;
  std::uint64_t view_;
  std::string token_;
  DocumentTicket ticket_;
  bool sealed_ = false;
};

// The reply channel of one call of a batch.
class BatchSlot final : public Reply::Channel {
 public:
  BatchSlot(std::shared_ptr<BatchAnswers> answers, std::size_t index)
      : answers_(std::move(answers)), index_(index) {}
  void resolve(std::string json_text) override;
  void reject(std::string error_text) override;
  void resolve_bytes(std::string bytes) override;
  void resolve_shared_bytes(SharedBytes bytes) override;

 private:
  std::shared_ptr<BatchAnswers> answers_;
  std::size_t index_;
};

// Answers a call that came through the call scheme, as the response to its request: "1" and
// the result's JSON text, or "0" and the error text, as the script reply does. The answer may
// be read by the calling document only: its origin, as the engine sent it, is the only one
// allowed (never "*").
class SchemeReplyChannel final : public Reply::Channel {
 public:
  SchemeReplyChannel(WebKitURISchemeRequest* request, std::string_view origin,
                     DocumentTicket ticket);
  // With the budget that bytes answers of web view `view` count against.
  SchemeReplyChannel(WebKitURISchemeRequest* request, std::string_view origin,
                     DocumentTicket ticket, std::shared_ptr<AnswerBudget> budget,
                     std::uint64_t view);
  void resolve(std::string json_text) override;
  void reject(std::string error_text) override;
  // The bytes themselves as the response body, of type application/octet-stream (answers of
  // text are text/plain), which tells the relay to read it as an ArrayBuffer. The body is the
  // bytes themselves, held until the engine has read them.
  void resolve_bytes(std::string bytes) override;
  void resolve_shared_bytes(SharedBytes bytes) override;
  // An answer already counted (one that waited in the pickup).
  void resolve_held(HeldAnswer answer);
  // The events of the view to send before the answer.
  void set_event_flush(std::weak_ptr<EventFlush> events) { events_ = std::move(events); }

  // A request that is not a page call at all: answered with `status`, readable by nobody.
  static void refuse(WebKitURISchemeRequest* request, unsigned status, std::string_view text);

 private:
  void send(char tag, std::string_view text);
  glib::ObjectPtr<WebKitURISchemeRequest> request_;
  std::string origin_;
  DocumentTicket ticket_;
  std::shared_ptr<AnswerBudget> budget_;
  std::uint64_t view_ = 0;
  std::weak_ptr<EventFlush> events_;
};

}  // namespace shell::detail
