// Built-in interface `event`: listening to events in the calling document, and emitting them to
// every listener or to the listeners of one window.
#include <cstdint>
#include <string>

#include "builtins/registry.hpp"
#include "shell/call_error.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {
namespace {

CallResult<std::string> event_name(const Invocation& call) {
  auto name = argument(args::required_string(call, "event"));
  if (!name) return name;
  if (!valid_event_name(*name)) {
    return fail(CallError::invalid_arguments(args::invalid_args(
        call.command, "event",
        "an event name is 1 to 256 ASCII letters, digits, `-`, `/`, `:`, `_` or `.`")));
  }
  return name;
}

// A listener number: a positive integer that the page chose for its handler.
CallResult<std::uint64_t> listener_id(const Invocation& call, std::string_view key) {
  auto id = argument(args::optional_u64(call, key, 0));
  if (!id) return id;
  if (*id == 0) {
    return fail(CallError::invalid_arguments(
        args::invalid_args(call.command, key, "missing required key `" + std::string(key) + "`")));
  }
  return id;
}

// What the event bus refuses (a bound reached, a reserved name), as the page is told it.
CallError refusal(Result<void> outcome) { return CallError::refused(std::move(outcome).error()); }

// listen and unlisten name the calling document's channel. The page API sends them through
// the transport that knows the document; a call that arrives without it (written by hand)
// cannot name a channel, its own or another's.
CallResult<std::pair<std::string, std::uint64_t>> listener(const BuiltinCall& call,
                                                           std::string_view id_key) {
  const Invocation& invocation = call.invocation;
  if (call.caller.frame_token.empty())
    return fail(CallError::refused(invocation.command + " needs the page API's event channel"));
  auto event = event_name(invocation);
  if (!event) return fail(std::move(event).error());
  auto id = listener_id(invocation, id_key);
  if (!id) return fail(std::move(id).error());
  return std::pair{std::move(*event), *id};
}

void listen(BuiltinCall& call) {
  auto entry = listener(call, "handler");
  if (!entry) return call.invocation.reply.reject(std::move(entry).error());
  if (auto listened = call.services.events.listen(call.caller, entry->first, entry->second);
      !listened) {
    return call.invocation.reply.reject(refusal(std::move(listened)));
  }
  call.invocation.reply.resolve(json::unsigned_integer(entry->second));
}

void unlisten(BuiltinCall& call) {
  auto entry = listener(call, "eventId");
  if (!entry) return call.invocation.reply.reject(std::move(entry).error());
  call.services.events.unlisten(call.caller, entry->first, entry->second);
  call.invocation.reply.resolve(json::null());
}

// The payload is passed on as the JSON text it arrived as; no payload is null.
CallResult<std::string> payload_text(const Invocation& call) {
  auto payload = argument(args::optional_json(call, "payload"));
  if (!payload) return fail(std::move(payload).error());
  return payload->has_value() ? std::move(**payload) : json::null();
}

void emit(BuiltinCall& call) {
  Invocation& invocation = call.invocation;
  auto event = event_name(invocation);
  if (!event) return invocation.reply.reject(std::move(event).error());
  auto payload = payload_text(invocation);
  if (!payload) return invocation.reply.reject(std::move(payload).error());
  if (auto sent = call.services.events.broadcast(*event, *payload); !sent)
    return invocation.reply.reject(refusal(std::move(sent)));
  invocation.reply.resolve(json::null());
}

void emit_to(BuiltinCall& call) {
  Invocation& invocation = call.invocation;
  auto target = argument(args::required_string(invocation, "target"));
  if (!target) return invocation.reply.reject(std::move(target).error());
  auto event = event_name(invocation);
  if (!event) return invocation.reply.reject(std::move(event).error());
  auto payload = payload_text(invocation);
  if (!payload) return invocation.reply.reject(std::move(payload).error());
  if (auto sent = call.services.events.send_to(*target, *event, *payload); !sent)
    return invocation.reply.reject(refusal(std::move(sent)));
  invocation.reply.resolve(json::null());
}

constexpr Operation kOperations[] = {
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit},
    {"emit_to", emit_to},
};

}  // namespace

const Interface& event_interface() {
  static constexpr Interface kInterface{"event", kOperations};
  return kInterface;
}

}  // namespace shell::detail
