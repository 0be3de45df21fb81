#include "page_api/event_hub.hpp"

#include <utility>
#include <vector>

#include "page_api/page_scripts.hpp"

namespace shell::detail {

namespace {

// The shell's own event names; pages may listen to them, never emit them.
constexpr std::string_view kShellEventPrefixes[] = {"window://", "drag://"};

}  // namespace

EventHub::EventHub(std::string reserved_prefix)
    : channels_(kRelayWorld, kDeliverBody), reserved_prefix_(std::move(reserved_prefix)) {}

void EventHub::emit(std::string_view event, std::string_view json_payload) {
  channels_.deliver(nullptr, event, json_payload);
}

void EventHub::emit_to_webview(std::uint64_t webview_id, std::string_view event,
                               std::string_view json_payload) {
  const std::vector<std::uint64_t> views{webview_id};
  channels_.deliver(&views, event, json_payload);
}

Result<void> EventHub::listen(const Caller& caller, std::string_view event, std::uint64_t handler) {
  return channels_.listen(caller.webview.id(), caller.top_frame, caller.frame_token, event,
                          handler);
}

void EventHub::unlisten(const Caller& caller, std::string_view event, std::uint64_t handler) {
  channels_.unlisten(caller.webview.id(), caller.frame_token, event, handler);
}

Result<void> EventHub::broadcast(std::string_view event, std::string_view json_payload) {
  if (auto allowed = page_may_emit(event, json_payload); !allowed) return allowed;
  channels_.deliver(nullptr, event, json_payload);
  return {};
}

Result<void> EventHub::send_to(std::string_view target, std::string_view event,
                               std::string_view json_payload) {
  if (auto allowed = page_may_emit(event, json_payload); !allowed) return allowed;
  // The web views of the window labelled `target`, from the application's one table of
  // windows; none when no such window is open.
  std::vector<std::uint64_t> views;
  if (app_) {
    if (auto window = app_->window(target))
      for (const WebView& view : window->webviews()) views.push_back(view.id());
  }
  channels_.deliver(&views, event, json_payload);
  return {};
}

// Pages emit events of their own: not the shell's nor the application's reserved names (those
// come from native code only, so a listener can trust them), and no payload larger than every
// listener's copy of it should cost.
Result<void> EventHub::page_may_emit(std::string_view event, std::string_view json_payload) const {
  auto reserved = [&](std::string_view prefix) {
    return !prefix.empty() && event.substr(0, prefix.size()) == prefix;
  };
  for (std::string_view prefix : kShellEventPrefixes) {
    if (reserved(prefix))
      return fail("events beginning with `" + std::string(prefix) +
                  "` are the shell's own and cannot be emitted by pages");
  }
  if (reserved(reserved_prefix_)) {
    return fail("events beginning with `" + reserved_prefix_ +
                "` are the application's own and cannot be emitted by pages");
  }
  if (json_payload.size() > kMaxEventPayload) {
    return fail("event payload too large (at most " + std::to_string(kMaxEventPayload) +
                " bytes of JSON)");
  }
  return {};
}

}  // namespace shell::detail
