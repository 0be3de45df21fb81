#include "window_geometry.hpp"

#include <algorithm>
#include <string_view>

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#endif

namespace shell::detail {

namespace {

// The toolkit counts in logical pixels; the window manager and the page's physical pixels are
// these times the scale factor.
Position physical(int x, int y, int scale) { return {x * scale, y * scale}; }
Size physical_size(int width, int height, int scale) { return {width * scale, height * scale}; }

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface != nullptr ? gdk_window_get_state(surface) : static_cast<GdkWindowState>(0);
}

// The frame of the window manager around the window, asked of the X server (or the compositor)
// each time; the content area alone while the window has not been shown.
GdkRectangle frame_extents(GtkWindow* window) {
  GdkRectangle frame{};
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_get_frame_extents(surface, &frame);
  return frame;
}

// The toolkit's account, in logical pixels times the scale: what there is without an X server,
// and a pixel short at odd physical coordinates when the scale is above 1.
Placement toolkit_placement(GtkWindow* window) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  Placement placement;
  int x = 0;
  int y = 0;
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_get_origin(surface, &x, &y);
  placement.inner_position = physical(x, y, scale);
  gtk_window_get_size(window, &x, &y);
  placement.inner_size = physical_size(x, y, scale);
  GdkRectangle frame = frame_extents(window);
  placement.outer_position = physical(frame.x, frame.y, scale);
  placement.outer_size = physical_size(frame.width, frame.height, scale);
  return placement;
}

#ifdef GDK_WINDOWING_X11
// The X server's own numbers, exact in physical pixels: the client window's place on the root
// window and its size, and the frame that the window manager announces around it.
std::optional<Placement> x11_placement(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(surface);
  Display* xdisplay = GDK_WINDOW_XDISPLAY(surface);
  const ::Window xid = GDK_WINDOW_XID(surface);

  gdk_x11_display_error_trap_push(display);
  ::Window root = 0;
  ::Window child = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  bool known = XGetGeometry(xdisplay, xid, &root, &x, &y, &width, &height, &border, &depth) != 0 &&
               XTranslateCoordinates(xdisplay, xid, root, 0, 0, &x, &y, &child) != 0;
  // _NET_FRAME_EXTENTS: left, right, top, bottom; absent without a window manager.
  long extents[4] = {0, 0, 0, 0};
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const Atom frame_atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  if (known &&
      XGetWindowProperty(xdisplay, xid, frame_atom, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 4) {
    // Format 32 items come as longs, whatever the size of a long.
    const long* values = reinterpret_cast<const long*>(data);
    std::copy(values, values + 4, extents);
  }
  if (data != nullptr) XFree(data);
  if (gdk_x11_display_error_trap_pop(display) != 0 || !known) return std::nullopt;

  Placement placement;
  placement.inner_position = {x, y};
  placement.inner_size = {static_cast<int>(width), static_cast<int>(height)};
  placement.outer_position = {x - static_cast<int>(extents[0]), y - static_cast<int>(extents[2])};
  placement.outer_size = {static_cast<int>(width + extents[0] + extents[1]),
                          static_cast<int>(height + extents[2] + extents[3])};
  return placement;
}
#endif

Monitor describe_monitor(GdkMonitor* monitor) {
  Monitor described;
  if (const char* model = gdk_monitor_get_model(monitor)) described.name = model;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  described.scale_factor = scale;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  described.position = physical(area.x, area.y, scale);
  described.size = physical_size(area.width, area.height, scale);
  gdk_monitor_get_workarea(monitor, &area);
  described.work_area_position = physical(area.x, area.y, scale);
  described.work_area_size = physical_size(area.width, area.height, scale);
  return described;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

Placement window_placement(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (auto exact = x11_placement(window)) return *exact;
#endif
  return toolkit_placement(window);
}

bool window_is_fullscreen(GtkWindow* window) {
  return (window_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

bool window_is_minimized(GtkWindow* window) {
  return (window_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool window_is_maximized(GtkWindow* window) { return gtk_window_is_maximized(window); }

bool window_is_focused(GtkWindow* window) { return gtk_window_is_active(window); }

int window_scale_factor(GtkWindow* window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

Theme window_theme(GtkWindow* window) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  gboolean prefer_dark = FALSE;
  g_autofree gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  if (prefer_dark) return Theme::kDark;
  return theme_name != nullptr && ends_with(theme_name, "-dark") ? Theme::kDark : Theme::kLight;
}

Position widget_position_in_window(GtkWidget* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  int x = 0;
  int y = 0;
  if (toplevel != view && !gtk_widget_translate_coordinates(view, toplevel, 0, 0, &x, &y))
    x = y = 0;  // not placed yet
  return physical(x, y, gtk_widget_get_scale_factor(view));
}

Size widget_size(GtkWidget* view) {
  return physical_size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view),
                       gtk_widget_get_scale_factor(view));
}

std::optional<Monitor> window_current_monitor(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window)), surface);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(monitor);
}

std::optional<Monitor> window_primary_monitor(GtkWindow* window) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window)));
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(monitor);
}

std::vector<Monitor> window_monitors(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      monitors.push_back(describe_monitor(monitor));
  return monitors;
}

}  // namespace shell::detail
