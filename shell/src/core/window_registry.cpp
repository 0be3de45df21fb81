// The table of windows and web views, and the records' answers (read by window_geometry.cpp).
#include "window_registry.hpp"

#include "window_changes.hpp"
#include "window_geometry.hpp"

namespace shell::detail {

std::string WebViewRecord::uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

Position WebViewRecord::position() const { return widget_position_in_window(GTK_WIDGET(view_)); }

Size WebViewRecord::size() const { return widget_size(GTK_WIDGET(view_)); }

std::string WindowRecord::title() const {
  const char* title = gtk_window_get_title(window_);
  return title != nullptr ? title : "";
}

double WindowRecord::scale_factor() const { return window_scale_factor(window_); }

Position WindowRecord::inner_position() const { return window_placement(window_).inner_position; }

Position WindowRecord::outer_position() const { return window_placement(window_).outer_position; }

Size WindowRecord::inner_size() const { return window_placement(window_).inner_size; }

Size WindowRecord::outer_size() const { return window_placement(window_).outer_size; }

bool WindowRecord::is_fullscreen() const { return window_is_fullscreen(window_); }

bool WindowRecord::is_minimized() const { return window_is_minimized(window_); }

bool WindowRecord::is_maximized() const { return window_is_maximized(window_); }

bool WindowRecord::is_focused() const { return window_is_focused(window_); }

bool WindowRecord::is_decorated() const { return gtk_window_get_decorated(window_); }

bool WindowRecord::is_resizable() const { return gtk_window_get_resizable(window_); }

bool WindowRecord::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

Theme WindowRecord::theme() const { return window_theme(window_); }

std::optional<Monitor> WindowRecord::current_monitor() const {
  return window_current_monitor(window_);
}

std::optional<Monitor> WindowRecord::primary_monitor() const {
  return window_primary_monitor(window_);
}

std::vector<Monitor> WindowRecord::available_monitors() const { return window_monitors(window_); }

bool WindowRecord::observe(WindowObserver observer) const {
  WindowChanges* changes = WindowChanges::of(window_);
  if (changes == nullptr) return false;
  changes->observe(std::move(observer));
  return true;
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
