// Internal: window values as JSON, for the answers of the window and web-view interfaces.
#pragma once

#include "shell/json_writer.hpp"
#include "shell/window.hpp"

namespace shell::detail {

// {x, y}
inline void write_json(json::Writer& out, const Position& at) {
  out.begin_object().key("x").integer(at.x).key("y").integer(at.y).end_object();
}

// {width, height}
inline void write_json(json::Writer& out, const Size& size) {
  out.begin_object().key("width").integer(size.width).key("height").integer(size.height);
  out.end_object();
}

// {name, position: {x, y}, size: {width, height}, work_area: {position, size}, scale_factor}
inline void write_json(json::Writer& out, const Monitor& monitor) {
  out.begin_object().key("name");
  if (monitor.name) {
    out.string(*monitor.name);
  } else {
    out.null();
  }
  out.key("position");
  write_json(out, monitor.position);
  out.key("size");
  write_json(out, monitor.size);
  out.key("work_area").begin_object().key("position");
  write_json(out, monitor.work_area_position);
  out.key("size");
  write_json(out, monitor.work_area_size);
  out.end_object().key("scale_factor").number(monitor.scale_factor).end_object();
}

// One value as a whole JSON text.
template <class T>
std::string json_text(const T& value) {
  json::Writer out;
  write_json(out, value);
  return std::move(out).take();
}

}  // namespace shell::detail
