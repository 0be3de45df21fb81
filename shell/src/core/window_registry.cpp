#include "window_registry.hpp"

#include <algorithm>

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

// The window's content area and its frame, as the X server and the window manager give them.
struct Placement {
  Position inner_position;
  Size inner_size;
  Position outer_position;
  Size outer_size;
};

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

Placement placement(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (auto exact = x11_placement(window)) return *exact;
#endif
  return toolkit_placement(window);
}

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

Size window_inner_size(GtkWindow* window) { return placement(window).inner_size; }

Position window_outer_position(GtkWindow* window) { return placement(window).outer_position; }

bool window_is_focused(GtkWindow* window) { return gtk_window_is_active(window); }

Theme window_theme(GtkWindow* window) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  gboolean prefer_dark = FALSE;
  g_autofree gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  if (prefer_dark) return Theme::kDark;
  return theme_name != nullptr && ends_with(theme_name, "-dark") ? Theme::kDark : Theme::kLight;
}

std::string WebViewRecord::uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

Position WebViewRecord::position() const {
  GtkWidget* view = GTK_WIDGET(view_);
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  int x = 0;
  int y = 0;
  if (toplevel != view && !gtk_widget_translate_coordinates(view, toplevel, 0, 0, &x, &y))
    x = y = 0;  // not placed yet
  return physical(x, y, gtk_widget_get_scale_factor(view));
}

Size WebViewRecord::size() const {
  GtkWidget* view = GTK_WIDGET(view_);
  return physical_size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view),
                       gtk_widget_get_scale_factor(view));
}

std::string WindowRecord::title() const {
  const char* title = gtk_window_get_title(window_);
  return title != nullptr ? title : "";
}

double WindowRecord::scale_factor() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

Position WindowRecord::inner_position() const { return placement(window_).inner_position; }

Position WindowRecord::outer_position() const { return placement(window_).outer_position; }

Size WindowRecord::inner_size() const { return placement(window_).inner_size; }

Size WindowRecord::outer_size() const { return placement(window_).outer_size; }

bool WindowRecord::is_fullscreen() const {
  return (window_state(window_) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

bool WindowRecord::is_minimized() const {
  return (window_state(window_) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool WindowRecord::is_maximized() const { return gtk_window_is_maximized(window_); }

bool WindowRecord::is_focused() const { return window_is_focused(window_); }

bool WindowRecord::is_decorated() const { return gtk_window_get_decorated(window_); }

bool WindowRecord::is_resizable() const { return gtk_window_get_resizable(window_); }

bool WindowRecord::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

Theme WindowRecord::theme() const { return window_theme(window_); }

std::optional<Monitor> WindowRecord::current_monitor() const {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (surface == nullptr) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), surface);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(monitor);
}

std::optional<Monitor> WindowRecord::primary_monitor() const {
  GdkMonitor* monitor =
      gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window_)));
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(monitor);
}

std::vector<Monitor> WindowRecord::available_monitors() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      monitors.push_back(describe_monitor(monitor));
  return monitors;
}

void WindowRecord::toggle_maximize() const {
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

std::vector<WebView> WindowRecord::webviews() const {
  std::vector<WebView> handles;
  handles.reserve(webviews_.size());
  for (const auto& record : webviews_) handles.push_back(webview_handle(record, label_));
  return handles;
}

Window window_handle(const std::shared_ptr<WindowRecord>& record) {
  return Window(record->label(), std::weak_ptr<const WindowQueries>(record));
}

WebView webview_handle(const std::shared_ptr<WebViewRecord>& record, const std::string& window) {
  return WebView(record->label(), window, record->id(),
                 std::weak_ptr<const WebViewQueries>(record));
}

const std::shared_ptr<WindowRecord>* WindowRegistry::find(std::string_view label) const {
  for (const auto& record : windows_)
    if (record->label() == label) return &record;
  return nullptr;
}

WindowRecord& WindowRegistry::add_window(GtkWindow* window, std::string label) {
  windows_.push_back(std::make_shared<WindowRecord>(window, std::move(label)));
  return *windows_.back();
}

const WebViewRecord& WindowRegistry::add_webview(WindowRecord& window, WebKitWebView* view,
                                                 std::string label) {
  window.webviews_.push_back(
      std::make_shared<WebViewRecord>(view, std::move(label), window.label(), next_webview_id_++));
  return *window.webviews_.back();
}

void WindowRegistry::remove_window(std::string_view label) {
  std::erase_if(windows_, [&](const auto& record) { return record->label() == label; });
}

std::optional<Window> WindowRegistry::window(std::string_view label) const {
  if (const auto* record = find(label)) return window_handle(*record);
  return std::nullopt;
}

std::vector<Window> WindowRegistry::windows() const {
  std::vector<Window> handles;
  handles.reserve(windows_.size());
  for (const auto& record : windows_) handles.push_back(window_handle(record));
  return handles;
}

std::optional<WebView> WindowRegistry::webview(const WebKitWebView* view) const {
  for (const auto& window : windows_)
    for (const auto& record : window->webviews_)
      if (record->view() == view) return webview_handle(record, window->label());
  return std::nullopt;
}

std::optional<WebView> WindowRegistry::webview(std::string_view label) const {
  for (const auto& window : windows_)
    for (const auto& record : window->webviews_)
      if (record->label() == label) return webview_handle(record, window->label());
  return std::nullopt;
}

GtkWindow* WindowRegistry::first_window() const {
  return windows_.empty() ? nullptr : windows_.front()->window();
}

}  // namespace shell::detail
