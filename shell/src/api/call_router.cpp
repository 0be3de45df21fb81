#include "call_router.hpp"

#include <utility>

#include "shell/command_args.hpp"
#include "shell/page_api.hpp"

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

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

CallRouter::CallRouter(policy::AccessPolicy policy, CommandHandler handler, Identity identity,
                       std::string local_origin)
    : policy_(std::move(policy)),
      handler_(std::move(handler)),
      name_json_(json::string(identity.product_name)),
      version_json_(json::string(identity.version.to_string())),
      identifier_json_(json::string(identity.identifier)),
      shell_version_json_(json::string(kShellVersion)),
      local_origin_(std::move(local_origin)) {
  for (std::string& name : policy::builtin_commands()) builtins_.insert(std::move(name));
}

void CallRouter::route(const Caller& caller, std::string command, Payload payload,
                       const AppHandle& app, EventBus& events, Responder& responder) const {
  // The decision comes first: a refused call runs nothing and reads nothing of its payload.
  // A frame without an origin of its own ("null": sandboxed or data: documents) has no page
  // context and is refused like any page that no grant admits.
  auto page = policy::PageContext::from_origin(caller.origin, local_origin_);
  if (!page) {
    responder.reject(policy::refusal_text(command));
    return;
  }
  if (auto decision = policy_.decide(command, caller.window_label, caller.webview_label, *page);
      !decision) {
    responder.reject(decision.error());
    return;
  }

  Invocation call{std::move(command),
                  std::move(payload),
                  app,
                  std::string(caller.window_label),
                  std::string(caller.webview_label),
                  responder};
  if (builtins_.contains(call.command)) {
    if (!answer_builtin(caller, call, events)) {
      responder.reject(messages::command_not_found(call.command));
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

bool CallRouter::answer_builtin(const Caller& caller, Invocation& call, EventBus& events) const {
  const std::string& command = call.command;
  Responder& responder = call.responder;
  if (command == "app.name") {
    responder.resolve(name_json_);
  } else if (command == "app.version") {
    responder.resolve(version_json_);
  } else if (command == "app.identifier") {
    responder.resolve(identifier_json_);
  } else if (command == "app.shell_version") {
    responder.resolve(shell_version_json_);
  } else if (command == "event.listen") {
    auto event = event_name(call);
    if (!event) return responder.reject(event.error()), true;
    auto id = listener_id(call, "handler");
    if (!id) return responder.reject(id.error()), true;
    events.listen(caller, *event, *id);
    responder.resolve(json::unsigned_integer(*id));
  } else if (command == "event.unlisten") {
    auto event = event_name(call);
    if (!event) return responder.reject(event.error()), true;
    auto id = listener_id(call, "eventId");
    if (!id) return responder.reject(id.error()), true;
    events.unlisten(caller, *event, *id);
    responder.resolve(json::null());
  } else if (command == "event.emit" || command == "event.emit_to") {
    std::string target;
    if (command == "event.emit_to") {
      auto label = args::required_string(call, "target");
      if (!label) return responder.reject(label.error()), true;
      target = std::move(*label);
    }
    auto event = event_name(call);
    if (!event) return responder.reject(event.error()), true;
    auto payload = args::optional_json(call, "payload");
    if (!payload) return responder.reject(payload.error()), true;
    std::string_view json = payload->has_value() ? std::string_view(**payload) : "null";
    if (command == "event.emit") {
      events.broadcast(*event, json);
    } else {
      events.send_to(target, *event, json);
    }
    responder.resolve(json::null());
  } else {
    return false;
  }
  return true;
}

}  // namespace shell::detail
