// The event side of the page API: the event channels of every web view, and the rules of what
// pages may emit (not the shell's nor the application's reserved names, no payload over the
// bound). Native code emits any name.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calls/event_bus.hpp"
#include "page_api/event_channels.hpp"
#include "shell/app_handle.hpp"

namespace shell::detail {

// What one event a page emits may carry: every listening document gets a copy (bounded by
// kMaxChannelsPerView per web view), so one emit costs at most that many megabytes.
inline constexpr std::size_t kMaxEventPayload = std::size_t{1} << 20;

class EventHub final : public EventBus {
 public:
  // `reserved_prefix` begins the application's own event names (empty: none).
  explicit EventHub(std::string reserved_prefix);

  // The application, whose windows emitTo() addresses.
  void attach(const AppHandle& app) { app_.emplace(app); }

  EventChannels& channels() { return channels_; }

  // Native events: the application's and the shell's own names included.
  void emit(std::string_view event, std::string_view json_payload);
  void emit_to_webview(std::uint64_t webview_id, std::string_view event,
                       std::string_view json_payload);

  // What pages do, through the built-in interface `event`.
  Result<void> listen(const Caller& caller, std::string_view event, std::uint64_t handler) override;
  void unlisten(const Caller& caller, std::string_view event, std::uint64_t handler) override;
  Result<void> broadcast(std::string_view event, std::string_view json_payload) override;
  Result<void> send_to(std::string_view target, std::string_view event,
                       std::string_view json_payload) override;

 private:
  Result<void> page_may_emit(std::string_view event, std::string_view json_payload) const;

  EventChannels channels_;
  std::string reserved_prefix_;
  std::optional<AppHandle> app_;
};

}  // namespace shell::detail
