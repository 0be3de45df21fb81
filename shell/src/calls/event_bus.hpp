// The event side of the built-in interface `event`, as the built-ins see it: the page API
// implements it with its event channels; tests with a recorder.
#pragma once

#include <cstdint>
#include <string_view>

#include "calls/caller.hpp"
#include "shell/result.hpp"

namespace shell::detail {

// Listener bookkeeping and delivery of what pages emit. Each may refuse with the text for the
// page (a bound reached, a reserved name).
class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual Result<void> listen(const Caller& caller, std::string_view event,
                              std::uint64_t handler) = 0;
  virtual void unlisten(const Caller& caller, std::string_view event, std::uint64_t handler) = 0;
  // Delivers to every listener of `event` in every web view.
  virtual Result<void> broadcast(std::string_view event, std::string_view json_payload) = 0;
  // Delivers to the listeners of `event` in the web views of windows labelled `target`.
  virtual Result<void> send_to(std::string_view target, std::string_view event,
                               std::string_view json_payload) = 0;
};

// Whether `name` is an acceptable event name: 1 to 256 of ASCII letters, digits and "-/:_.".
bool valid_event_name(std::string_view name);

}  // namespace shell::detail
