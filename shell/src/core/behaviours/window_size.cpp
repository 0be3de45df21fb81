// The size and place the user gave the window. However the window opens (maximised, say), when
// it is restored it takes the size and place it last had restored, kept in the state file
// "window-geometry" of the application's data folder: read before the window is first shown,
// applied as its size and place when not maximised, and written once, when the window goes (not
// on every move). A kept size larger than the screen's free area now (a smaller screen than last
// time) is made to fit it, and a place off every screen is moved onto the nearest.
//
// The file holds one line, "<width> <height> <x> <y>": the content area's size and the framed
// window's place, in the toolkit's logical pixels (so a change of scale between runs keeps the
// size the user sees). A file that does not read as that is as good as none.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "state_file.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-window-size";
constexpr const char* kFileName = "window-geometry";
// Beyond any screen: a value past these is no size or place a window had.
constexpr int kMaxExtent = 100'000;
// What a size made to fit leaves free of the screen's area, for the window manager's frame.
constexpr double kFitShare = 0.9;

struct Geometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};

std::optional<Geometry> parse_geometry(std::string_view text) {
  int values[4];
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int& value : values) {
    while (at < end && *at == ' ') ++at;
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  while (at < end && (*at == ' ' || *at == '\n')) ++at;
  if (at != end) return std::nullopt;
  Geometry geometry{values[0], values[1], values[2], values[3]};
  if (geometry.width <= 0 || geometry.height <= 0 || geometry.width > kMaxExtent ||
      geometry.height > kMaxExtent || std::abs(geometry.x) > kMaxExtent ||
      std::abs(geometry.y) > kMaxExtent)
    return std::nullopt;
  return geometry;
}

std::string geometry_text(const Geometry& geometry) {
  return std::to_string(geometry.width) + " " + std::to_string(geometry.height) + " " +
         std::to_string(geometry.x) + " " + std::to_string(geometry.y) + "\n";
}

// One extent (a width and its x, or a height and its y) into the free area [start, start +
// length): a size too large for it takes most of it, centred; a place that would leave the
// window partly off it moves it on.
void fit_extent(int& size, int& place, int start, int length) {
  if (length <= 0) return;
  if (size > length) {
    size = std::max(1, static_cast<int>(length * kFitShare));
    place = start + (length - size) / 2;
    return;
  }
  place = std::clamp(place, start, start + length - size);
}

// Fitted to the free area of the screen that holds the middle of the kept window, or the one
// nearest to it.
Geometry fit_to_screen(Geometry geometry) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return geometry;
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, geometry.x + geometry.width / 2,
                                                         geometry.y + geometry.height / 2);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) return geometry;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  fit_extent(geometry.width, geometry.x, area.x, area.width);
  fit_extent(geometry.height, geometry.y, area.y, area.height);
  return geometry;
}

struct SizeMemory {
  explicit SizeMemory(StateFile file) : file(std::move(file)) {}
  StateFile file;
  // The window's last size and place while it was neither maximised nor in full screen; shared
  // with the window's observer, which may outlive this record.
  std::shared_ptr<std::optional<Geometry>> restored = std::make_shared<std::optional<Geometry>>();
  bool written = false;
};

SizeMemory* memory_of(gpointer view) { return glib::attached_record<SizeMemory>(view, kRecordKey); }

void on_window_destroy(GtkWidget*, gpointer view) {
  SizeMemory* memory = memory_of(view);
  if (memory == nullptr || memory->written || !*memory->restored) return;
  memory->written = true;
  // Not being able to keep it changes nothing else.
  (void)memory->file.write(geometry_text(**memory->restored));
}

}  // namespace

void install_window_size_memory(BehaviourContext& context) {
  auto& memory = glib::attach_record(
      context.view, kRecordKey,
      std::make_unique<SizeMemory>(StateFile(context.app->data_folder, kFileName)));

  // Before the window is shown: its size and place when it is not maximised.
  if (std::optional<std::string> text = memory.file.read()) {
    if (std::optional<Geometry> kept = parse_geometry(*text)) {
      const Geometry fitted = fit_to_screen(*kept);
      gtk_window_set_default_size(context.window, fitted.width, fitted.height);
      gtk_window_move(context.window, fitted.x, fitted.y);
      *memory.restored = fitted;
    }
  }

  if (context.changes != nullptr) {
    std::weak_ptr<std::optional<Geometry>> restored = memory.restored;
    context.changes->observe([restored](const WindowChange& now) {
      auto kept = restored.lock();
      if (!kept || now.maximized || now.fullscreen || now.minimized || now.scale_factor <= 0)
        return;
      const int scale = now.scale_factor;
      *kept = Geometry{now.inner_size.width / scale, now.inner_size.height / scale,
                       now.outer_position.x / scale, now.outer_position.y / scale};
    });
  }
  g_signal_connect_object(context.window, "destroy", G_CALLBACK(on_window_destroy), context.view,
                          GConnectFlags(0));
}

}  // namespace shell::detail
