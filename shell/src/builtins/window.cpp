// Built-in interface `window`: what a page may ask of a window (its state, size, position,
// monitors, title, theme) and the maximise toggle. Each operation takes an optional `label`;
// without it the calling page's own window is meant. Nothing here moves, resizes or closes a
// window, and nothing is kept between calls: every answer is asked of the window when called.
#include <optional>
#include <string>
#include <vector>

#include "builtins/registry.hpp"
#include "builtins/window_json.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {
namespace {

std::string not_found(std::string_view label) {
  return "window " + std::string(label) + " not found";
}

// The window that `call` means: the one labelled `label`, or the caller's own.
Result<Window> target(const BuiltinCall& call) {
  auto label = args::optional_string(call.invocation, "label");
  if (!label) return fail(std::move(label).error());
  if (*label) {
    if (auto window = call.invocation.app.window(**label)) return *window;
    return fail(not_found(**label));
  }
  if (!call.caller.window.is_open()) return fail(not_found(call.caller.window.label()));
  return call.caller.window;
}

std::string write(double value) { return json::number(value); }
std::string write(bool value) { return json::boolean(value); }
std::string write(const std::string& value) { return json::string(value); }
std::string write(const Position& value) { return json::position(value); }
std::string write(const Size& value) { return json::size(value); }
std::string write(Theme value) { return json::string(value == Theme::kDark ? "dark" : "light"); }
std::string write(const std::optional<Monitor>& value) {
  return value ? json::monitor(*value) : json::null();
}
std::string write(const std::vector<Monitor>& monitors) {
  std::string out = "[";
  for (const Monitor& monitor : monitors) {
    if (out.size() > 1) out.push_back(',');
    out += json::monitor(monitor);
  }
  out.push_back(']');
  return out;
}

// One query of the window's handle, answered as JSON.
template <auto Query>
void answer(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto window = target(call);
  if (!window) return reply.reject(std::move(window).error());
  auto value = ((*window).*Query)();
  if (!value) return reply.reject(not_found(window->label()));
  reply.resolve(write(*value));
}

void toggle_maximize(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto window = target(call);
  if (!window) return reply.reject(std::move(window).error());
  if (!window->toggle_maximize()) return reply.reject(not_found(window->label()));
  reply.resolve(json::null());
}

constexpr Operation kOperations[] = {
    {"scale_factor", answer<&Window::scale_factor>},
    {"inner_position", answer<&Window::inner_position>},
    {"outer_position", answer<&Window::outer_position>},
    {"inner_size", answer<&Window::inner_size>},
    {"outer_size", answer<&Window::outer_size>},
    {"is_fullscreen", answer<&Window::is_fullscreen>},
    {"is_minimized", answer<&Window::is_minimized>},
    {"is_maximized", answer<&Window::is_maximized>},
    {"is_focused", answer<&Window::is_focused>},
    {"is_decorated", answer<&Window::is_decorated>},
    {"is_resizable", answer<&Window::is_resizable>},
    {"is_visible", answer<&Window::is_visible>},
    {"title", answer<&Window::title>},
    {"theme", answer<&Window::theme>},
    {"current_monitor", answer<&Window::current_monitor>},
    {"primary_monitor", answer<&Window::primary_monitor>},
    {"available_monitors", answer<&Window::available_monitors>},
    {"toggle_maximize", toggle_maximize},
};

}  // namespace

const Interface& window_interface() {
  static constexpr Interface kInterface{"window", kOperations};
  return kInterface;
}

}  // namespace shell::detail
