// Internal: the JSON answers of the window and web-view interfaces, and of the window events.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

#include "shell/command_args.hpp"
#include "shell/window.hpp"

namespace shell::json {

// A finite number in its shortest round-trip form (as JSON.stringify writes it); null for a
// value that JSON cannot carry.
inline std::string number(double value) {
  if (!std::isfinite(value)) return null();
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

inline std::string position(const Position& at) {
  return "{\"x\":" + std::to_string(at.x) + ",\"y\":" + std::to_string(at.y) + "}";
}

inline std::string size(const Size& size) {
  return "{\"width\":" + std::to_string(size.width) + ",\"height\":" + std::to_string(size.height) +
         "}";
}

// {name, position: {x, y}, size: {width, height}, work_area: {position, size}, scale_factor}
inline std::string monitor(const Monitor& monitor) {
  return "{\"name\":" + (monitor.name ? string(*monitor.name) : null()) +
         ",\"position\":" + position(monitor.position) + ",\"size\":" + size(monitor.size) +
         ",\"work_area\":{\"position\":" + position(monitor.work_area_position) +
         ",\"size\":" + size(monitor.work_area_size) +
         "},\"scale_factor\":" + number(monitor.scale_factor) + "}";
}

}  // namespace shell::json
