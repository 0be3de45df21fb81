// Built-in interface `window`: what a page may ask of a window (its state, size, position,
// monitors, title, theme) and the maximise toggle. Each operation takes an optional `label`;
// without it the calling page's own window is meant. Nothing here moves, resizes or closes a
// window, and nothing is kept between calls: every answer is asked of the window when called.
#include <optional>
#include <string>
#include <vector>

#include "builtins/registry.hpp"
#include "builtins/window_json.hpp"
#include "shell/call_error.hpp"
#include "shell/command_args.hpp"
#include "shell/json_writer.hpp"

namespace shell::detail {
namespace {

CallError not_found(std::string_view label) {
  return CallError::not_found("window " + std::string(label) + " not found");
}

// The window that `call` means: the one labelled `label`, or the caller's own.
CallResult<Window> target(const BuiltinCall& call) {
  auto label = argument(args::optional_string(call.invocation, "label"));
  if (!label) return fail(std::move(label).error());
  if (*label) {
    if (auto window = call.invocation.app.window(**label)) return *window;
    return fail(not_found(**label));
  }
  if (!call.caller.window.is_open()) return fail(not_found(call.caller.window.label()));
  return call.caller.window;
}

// The window's values, beside those of window_json.hpp.
using detail::write_json;
void write_json(json::Writer& out, double value) { out.number(value); }
void write_json(json::Writer& out, bool value) { out.boolean(value); }
void write_json(json::Writer& out, const std::string& value) { out.string(value); }
void write_json(json::Writer& out, Theme value) {
  out.string(value == Theme::kDark ? "dark" : "light");
}
void write_json(json::Writer& out, const std::optional<Monitor>& value) {
  if (value) {
    write_json(out, *value);
  } else {
    out.null();
  }
}
void write_json(json::Writer& out, const std::vector<Monitor>& monitors) {
  out.begin_array();
  for (const Monitor& monitor : monitors) write_json(out, monitor);
  out.end_array();
}

// One query of the window's handle, answered as JSON.
template <auto Query>
void answer(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto window = target(call);
  if (!window) return reply.reject(std::move(window).error());
  auto value = ((*window).*Query)();
  if (!value) return reply.reject(not_found(window->label()));
  json::Writer out;
  write_json(out, *value);
  reply.resolve(std::move(out).take());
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
