#include "call_router.hpp"

#include <optional>
#include <utility>

#include "invoke/json_reader.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {

namespace {

Result<std::string> event_name(const Invocation& call) {
  auto name = args::required_string(call, "event");
  if (!name) return name;
  if (!valid_event_name(*name)) {
    return fail(args::invalid_args(
        call.command, "event",
        "an event name is 1 to 256 ASCII letters, digits, `-`, `/`, `:`, `_` or `.`"));
  }
  return name;
}

// A listener number: a positive integer that the page chose for its handler.
Result<std::uint64_t> listener_id(const Invocation& call, std::string_view key) {
  auto id = args::optional_u64(call, key, 0);
  if (!id) return id;
  if (*id == 0) {
    return fail(
        args::invalid_args(call.command, key, "missing required key `" + std::string(key) + "`"));
  }
  return id;
}

}  // namespace

std::string decode_json_string(std::string_view literal) {
  // Only a whole, well-formed literal is decoded, by the payload reader's own string decoder;
  // anything else comes back unchanged, so it can never equal a declared name.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"' ||
      !read_json(literal).valid) {
    return std::string(literal);
  }
  return decode_json_string(literal, literal.find('\\') != std::string_view::npos);
}

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

CallRouter::CallRouter(policy::AccessPolicy policy, CommandHandler handler, const AppInfo& info,
                       std::string local_origin)
    : policy_(std::move(policy)),
      handler_(std::move(handler)),
      name_json_(json::string(info.name)),
      version_json_(json::string(info.version)),
      identifier_json_(json::string(info.identifier)),
      shell_version_json_(json::string(kShellVersion)),
      local_origin_(std::move(local_origin)) {
  for (std::string& name : policy::builtin_commands()) builtins_.insert(std::move(name));
}

void CallRouter::route(const Caller& caller, std::string command, Payload payload,
                       const AppHandle& app, EventBus& events, Responder& responder) const {
  // The decision comes first: a refused call runs nothing and reads nothing of its payload.
  if (!permitted(command, caller)) {
    responder.reject(policy::refusal_text(command));
    return;
  }

  Invocation call{std::move(command),
                  std::move(payload),
                  app,
                  std::string(caller.window_label),
                  std::string(caller.webview_label),
                  responder};
  if (builtins_.contains(call.command)) {
    auto answer = builtin_answer(caller, call, events);
    if (!answer) {
      responder.reject(messages::command_not_found(call.command));
    } else if (answer->ok()) {
      responder.resolve(std::move(*answer).value());
    } else {
      responder.reject(std::move(*answer).error());
    }
    return;
  }
  if (!handler_ || !handler_(call)) {
    responder.reject(messages::command_not_found(call.command));
    return;
  }
  // A handler that claimed the call must have answered it; if it did not, the page still gets
  // an answer rather than a promise that never settles.
  if (!responder.answered()) responder.reject(messages::command_not_found(call.command));
}

bool CallRouter::permitted(std::string_view command, const Caller& caller) const {
  constexpr std::size_t kMaxDecisions = 1024;
  // Origin and labels never hold a NUL, so with the command last the key splits one way only.
  key_.clear();
  for (std::string_view part : {caller.origin, caller.window_label, caller.webview_label}) {
    key_.append(part);
    key_.push_back('\0');
  }
  key_.append(command);
  if (auto it = decisions_.find(key_); it != decisions_.end()) return it->second;

  // A frame without an origin of its own ("null": sandboxed or data: documents) has no page
  // context and is refused like any page that no grant admits.
  bool allowed = false;
  if (auto page = policy::PageContext::from_origin(caller.origin, local_origin_)) {
    allowed = policy_.decide(command, caller.window_label, caller.webview_label, *page).ok();
  }
  if (decisions_.size() >= kMaxDecisions) decisions_.clear();
  decisions_.emplace(key_, allowed);
  return allowed;
}

std::optional<Result<std::string>> CallRouter::builtin_answer(const Caller& caller,
                                                              const Invocation& call,
                                                              EventBus& events) const {
  const std::string& command = call.command;
  if (command == "app.name") return name_json_;
  if (command == "app.version") return version_json_;
  if (command == "app.identifier") return identifier_json_;
  if (command == "app.shell_version") return shell_version_json_;

  if (command == "event.listen" || command == "event.unlisten") {
    bool listen = command == "event.listen";
    // The page API sends these through the transport that knows the calling document; a call
    // that arrives without it (written by hand) cannot name a channel, its own or another's.
    if (caller.frame_token.empty()) return fail(command + " needs the page API's event channel");
    auto event = event_name(call);
    if (!event) return fail(std::move(event).error());
    auto id = listener_id(call, listen ? "handler" : "eventId");
    if (!id) return fail(std::move(id).error());
    if (listen) {
      events.listen(caller, *event, *id);
      return json::unsigned_integer(*id);
    }
    events.unlisten(caller, *event, *id);
    return json::null();
  }

  if (command == "event.emit" || command == "event.emit_to") {
    bool to_target = command == "event.emit_to";
    std::string target;
    if (to_target) {
      auto label = args::required_string(call, "target");
      if (!label) return fail(std::move(label).error());
      target = std::move(*label);
    }
    auto event = event_name(call);
    if (!event) return fail(std::move(event).error());
    auto payload = args::optional_json(call, "payload");
    if (!payload) return fail(std::move(payload).error());
    std::string_view json = payload->has_value() ? std::string_view(**payload) : "null";
    if (to_target) {
      events.send_to(target, *event, json);
    } else {
      events.broadcast(*event, json);
    }
    return json::null();
  }
  return std::nullopt;  // a built-in of a later build: windows, web views, paths, ...
}

}  // namespace shell::detail
