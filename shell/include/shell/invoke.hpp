// A page's call of a native command, as the shell hands it to the application's command handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"

namespace shell {

namespace detail {
struct ParsedPayload;
}

// The body of a call: normally a JSON text made from the page's arguments object, or a raw byte
// body. The JSON text is kept as it arrived and read once, when the first keyed argument is
// decoded; commands that take no keyed arguments never read it.
class Payload {
 public:
  static Payload json(std::string text) { return Payload(Kind::kJson, std::move(text)); }
  static Payload bytes(std::string data) { return Payload(Kind::kBytes, std::move(data)); }

  bool is_bytes() const { return kind_ == Kind::kBytes; }
  // The JSON text or the raw bytes.
  std::string_view data() const { return data_; }

  // The parsed form, made on first use (see command_args.hpp).
  const detail::ParsedPayload& parsed() const;

 private:
  enum class Kind { kJson, kBytes };
  Payload(Kind kind, std::string data) : kind_(kind), data_(std::move(data)) {}
  Kind kind_;
  std::string data_;
  mutable std::shared_ptr<const detail::ParsedPayload> parsed_;
};

// Answers one call. The first answer is delivered; later ones are ignored, so a call is answered
// at most once whatever a handler does.
class Responder {
 public:
  virtual ~Responder() = default;

  // Fulfils the page's promise with `json_text`, which must be a JSON text.
  void resolve(std::string json_text) {
    if (answered_) return;
    answered_ = true;
    deliver_resolve(std::move(json_text));
  }
  // Rejects the page's promise with `error_text` (delivered to the page as that string).
  void reject(std::string error_text) {
    if (answered_) return;
    answered_ = true;
    deliver_reject(std::move(error_text));
  }
  bool answered() const { return answered_; }

 protected:
  virtual void deliver_resolve(std::string json_text) = 0;
  virtual void deliver_reject(std::string error_text) = 0;

 private:
  bool answered_ = false;
};

// One call of a command that passed the access policy. `app` comes from the calling web view,
// never from the payload.
struct Invocation {
  std::string command;
  Payload payload;
  AppHandle app;
  std::string window_label;
  std::string webview_label;
  Responder& responder;
};

// The application's command handler. Returns true when it handled (and answered) the call,
// false when the command is not one of its own; the shell then answers with its not-found
// message (messages::command_not_found).
using CommandHandler = std::function<bool(Invocation&)>;

namespace messages {
// "command <name> not found"
std::string command_not_found(std::string_view command);
}  // namespace messages

}  // namespace shell
