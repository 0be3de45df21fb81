// A page's call of a native command, as the shell hands it to the application's command handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/call_error.hpp"
#include "shell/window.hpp"

namespace shell {

namespace detail {
struct ParsedPayload;
}

// Storage that a payload's text or bytes were written into where they arrived (a request body
// read into it, say): not copied into a string first. What holds it decides where it goes when
// the payload is done with it (back to a cache for the next large call, for instance).
class PayloadBlock {
 public:
  virtual ~PayloadBlock() = default;
  virtual std::string_view view() const = 0;
};

// Bytes that an answer shares with what holds them (an image's pixels, say), so that answering
// with them copies nothing.
using SharedBytes = std::shared_ptr<const std::string>;

// The body of a call: normally a JSON text made from the page's arguments object, or a raw byte
// body, or the one string argument of a call whose arguments are {<key>: <string>}, as it
// arrived. The JSON text is kept as it arrived and read once, when the first keyed argument is
// decoded; commands that take no keyed arguments never read it. A keyed payload's JSON text is
// made only when something asks for it (data(), parsed()); args::required_string and
// args::required_string_view read the string where it lies.
class Payload {
 public:
  static Payload json(std::string text) { return Payload(Kind::kJson, std::move(text)); }
  static Payload bytes(std::string data) { return Payload(Kind::kBytes, std::move(data)); }
  static Payload json(std::shared_ptr<const PayloadBlock> text) {
    return Payload(Kind::kJson, std::move(text));
  }
  static Payload bytes(std::shared_ptr<const PayloadBlock> data) {
    return Payload(Kind::kBytes, std::move(data));
  }
  // {<key>: <value>}; `value` is the string's UTF-8 as it arrived, checked when it is read.
  static Payload keyed(std::string key, std::shared_ptr<const PayloadBlock> value) {
    Payload payload(Kind::kKeyed, std::move(value));
    payload.key_ = std::move(key);
    return payload;
  }

  bool is_bytes() const { return kind_ == Kind::kBytes; }
  // The JSON text or the raw bytes (for a keyed payload, its JSON text, made on first use).
  std::string_view data() const;

  // A keyed payload's key and its string's bytes as they arrived; nothing for other payloads.
  struct Keyed {
    std::string_view key;
    std::string_view value;
  };
  std::optional<Keyed> keyed() const {
    if (kind_ != Kind::kKeyed) return std::nullopt;
    return Keyed{key_, block_->view()};
  }

  // The parsed form, made on first use (see command_args.hpp).
  const detail::ParsedPayload& parsed() const;

 private:
  enum class Kind { kJson, kBytes, kKeyed };
  Payload(Kind kind, std::string data) : kind_(kind), data_(std::move(data)) {}
  Payload(Kind kind, std::shared_ptr<const PayloadBlock> block)
      : kind_(kind), block_(std::move(block)) {}
  Kind kind_;
  std::string data_;
  std::shared_ptr<const PayloadBlock> block_;  // the text or bytes, when held in a block
  std::string key_;                            // a keyed payload's key
  mutable std::shared_ptr<const std::string> keyed_json_;
  mutable std::shared_ptr<const detail::ParsedPayload> parsed_;
};

// The answer of one call, owned by whoever holds it. A handler may answer at once, or move the
// reply away (into work on the shell's worker pool, say) and answer later on the main thread.
// The first answer is delivered and later ones are ignored, so a call is answered at most once;
// a reply destroyed without an answer rejects the call (messages::not_answered), so a page's
// promise never stays pending. Where the answer goes (the calling document) may be gone by
// then: the channel then drops it.
class Reply {
 public:
  // Where an answer goes; each reply calls one of these at most once, on the main thread.
  class Channel {
   public:
    virtual ~Channel() = default;
    // Fulfils the page's promise with `json_text`, which is a JSON text.
    virtual void resolve(std::string json_text) = 0;
    // Rejects the page's promise with `error_text` (delivered to the page as that string).
    virtual void reject(std::string error_text) = 0;
    // Fulfils the page's promise with an ArrayBuffer holding `bytes`. A channel that cannot
    // carry bytes rejects instead.
    // By value: the channels that carry bytes take them over.
    virtual void resolve_bytes(std::string bytes) {  // NOLINT(performance-unnecessary-value-param)
      (void)bytes;
      reject("this answer cannot carry bytes");
    }
    // The same with bytes that the answer shares with their holder. A channel that keeps them
    // until the page has read them does so without a copy (by value: it keeps the share); this
    // one copies them.
    virtual void resolve_shared_bytes(
        SharedBytes bytes) {  // NOLINT(performance-unnecessary-value-param)
      resolve_bytes(std::string(*bytes));
    }
  };

  // A reply with nowhere to go: answers are dropped.
  Reply() = default;
  // `command` names the call in the text of a reply dropped without an answer.
  Reply(std::unique_ptr<Channel> channel, std::string command)
      : channel_(std::move(channel)), command_(std::move(command)) {}
  Reply(Reply&& other) noexcept = default;
  Reply& operator=(Reply&& other) noexcept {
    if (this != &other) {
      drop();
      channel_ = std::move(other.channel_);
      command_ = std::move(other.command_);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { drop(); }

  void resolve(std::string json_text) {
    if (auto channel = std::move(channel_)) channel->resolve(std::move(json_text));
  }
  void reject(std::string error_text) {
    if (auto channel = std::move(channel_)) channel->reject(std::move(error_text));
  }
  // The page sees the error's text.
  void reject(CallError error) { reject(std::move(error.text)); }
  void resolve_bytes(std::string bytes) {
    if (auto channel = std::move(channel_)) channel->resolve_bytes(std::move(bytes));
  }
  void resolve_bytes(SharedBytes bytes) {
    if (auto channel = std::move(channel_)) channel->resolve_shared_bytes(std::move(bytes));
  }
  // True once answered (or moved from, or made with nowhere to go).
  bool answered() const { return channel_ == nullptr; }

 private:
  void drop();
  std::unique_ptr<Channel> channel_;
  std::string command_;
};

// One call of a command that passed the access policy. `app`, `window` and `webview` come from
// the calling web view, never from the payload.
struct Invocation {
  std::string command;
  Payload payload;
  AppHandle app;
  Window window;
  WebView webview;
  Reply reply;
};

// The application's command handler. Returns true when the command is one of its own: it has
// then answered the call or taken the reply to answer later. Returns false, leaving the reply
// untouched, when it is not; the shell then answers with its not-found message
// (messages::command_not_found).
using CommandHandler = std::function<bool(Invocation&)>;

namespace messages {
// "command <name> not found"
std::string command_not_found(std::string_view command);
// "command <name> was not answered"
std::string not_answered(std::string_view command);
}  // namespace messages

}  // namespace shell
