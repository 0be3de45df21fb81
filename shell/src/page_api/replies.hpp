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
#include <optional>
#include <string>
#include <string_view>

#include "gsupport/owned.hpp"
#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace shell::detail {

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

// Bytes answers waiting for the relay to fetch them. The script message reply carries strings
// and plain values only (an ArrayBuffer arrives as an empty object), so a call answered with
// bytes is answered "2" and a key; the relay then fetches `<call scheme>://localhost/.bytes/<key>`
// with its own fetch and gets the bytes as the body. A key is 128 random bits, sent only to the
// relay of the calling document; it serves one fetch, from the same web view, while that
// document lives. Waiting bytes are bounded per web view.
class BytesPickup {
 public:
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{512} << 20;
  // The key to fetch `bytes` with, or why they cannot wait.
  Result<std::string> put(std::uint64_t view, DocumentTicket ticket, std::string bytes);
  // The bytes waiting under `key` for `view`, taken away; none when unknown, of another view,
  // or of a document that has gone.
  std::optional<std::string> take(std::uint64_t view, std::string_view key);
  // The key of a call-scheme path "/.bytes/<key>", or none.
  static std::optional<std::string_view> key_of(std::string_view uri, std::string_view scheme);

 private:
  struct Waiting {
    std::uint64_t view;
    DocumentTicket ticket;
    std::string bytes;
  };
  void drop_gone();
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
  void resolve(std::string json_text) override;
  void reject(std::string error_text) override;
  // Leaves the bytes in the pickup and answers "2" and their key (see BytesPickup).
  void resolve_bytes(std::string bytes) override;

 private:
  void send(char tag, std::string_view text);
  ScriptReply reply_;
  glib::ObjectPtr<JSCContext> context_;
  DocumentTicket ticket_;
  std::shared_ptr<BytesPickup> pickup_;
  std::uint64_t view_ = 0;
};

// Answers a call that came through the call scheme, as the response to its request: "1" and
// the result's JSON text, or "0" and the error text, as the script reply does. The answer may
// be read by the calling document only: its origin, as the engine sent it, is the only one
// allowed (never "*").
class SchemeReplyChannel final : public Reply::Channel {
 public:
  SchemeReplyChannel(WebKitURISchemeRequest* request, std::string_view origin,
                     DocumentTicket ticket);
  void resolve(std::string json_text) override;
  void reject(std::string error_text) override;
  // The bytes themselves as the response body, of type application/octet-stream (answers of
  // text are text/plain), which tells the relay to read it as an ArrayBuffer.
  void resolve_bytes(std::string bytes) override;

  // A request that is not a page call at all: answered with `status`, readable by nobody.
  static void refuse(WebKitURISchemeRequest* request, unsigned status, std::string_view text);

 private:
  void send(char tag, std::string_view text);
  glib::ObjectPtr<WebKitURISchemeRequest> request_;
  std::string origin_;
  DocumentTicket ticket_;
};

}  // namespace shell::detail
