// Internal: where the answers of page calls go. A reply channel holds references to what it
// answers through (the script message reply or the scheme request), so a call may be answered
// after the handler has returned. Answers are given on the main thread.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/invoke.hpp"

namespace shell::detail {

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

// Answers through the script message reply of the relay: "1" and the result's JSON text, or "0"
// and the error text (see page_api_relay.js).
class ScriptReplyChannel final : public Reply::Channel {
 public:
  ScriptReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context, DocumentTicket ticket);
  ~ScriptReplyChannel() override;
  void resolve(std::string json_text) override;
  void reject(std::string error_text) override;

 private:
  void send(char tag, std::string_view text);
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  DocumentTicket ticket_;
};

// Answers a call that came through the call scheme, as the response to its request: "1" and
// the result's JSON text, or "0" and the error text, as the script reply does. The answer may
// be read by the calling document only: its origin, as the engine sent it, is the only one
// allowed (never "*").
class SchemeReplyChannel final : public Reply::Channel {
 public:
  SchemeReplyChannel(WebKitURISchemeRequest* request, std::string_view origin,
                     DocumentTicket ticket);
  ~SchemeReplyChannel() override;
  void resolve(std::string json_text) override;
  void reject(std::string error_text) override;

  // A request that is not a page call at all: answered with `status`, readable by nobody.
  static void refuse(WebKitURISchemeRequest* request, unsigned status, std::string_view text);

 private:
  void send(char tag, std::string_view text);
  WebKitURISchemeRequest* request_;
  std::string origin_;
  DocumentTicket ticket_;
};

}  // namespace shell::detail
