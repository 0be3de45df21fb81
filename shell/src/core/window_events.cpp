#include "window_events.hpp"

#include <string>

namespace shell::detail {

void send_window_events(WindowChanges& changes, std::string label, const AppHandle& app) {
  changes.observe([label = std::move(label), app,
                   last = changes.current()](const WindowChange& now) mutable {
    // To the window's own pages: the payloads do not say which window they are about.
    auto emit = [&](std::string_view event, const std::string& payload) {
      app.emit_to_window(label, event, payload);
    };
    if (now.inner_size != last.inner_size) {
      emit("window://resized", "{\"width\":" + std::to_string(now.inner_size.width) +
                                   ",\"height\":" + std::to_string(now.inner_size.height) + "}");
    }
    if (now.outer_position != last.outer_position) {
      emit("window://moved", "{\"x\":" + std::to_string(now.outer_position.x) +
                                 ",\"y\":" + std::to_string(now.outer_position.y) + "}");
    }
    if (now.focused != last.focused) emit("window://focus", now.focused ? "true" : "false");
    if (now.theme != last.theme)
      emit("window://theme", now.theme == Theme::kDark ? "\"dark\"" : "\"light\"");
    if (now.scale_factor != last.scale_factor)
      emit("window://scale", std::to_string(now.scale_factor));
    last = now;
  });
}

}  // namespace shell::detail
