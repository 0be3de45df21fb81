// Internal: the one table of the application's windows and their web views, by label. The
// page API, the events and the window and web-view interfaces all look windows up here; the
// handles they give out (shell::Window, shell::WebView) query these records while they live, and
// the records ask window_geometry.hpp.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window.hpp"

namespace shell::detail {

class WebViewRecord final : public WebViewQueries {
 public:
  WebViewRecord(WebKitWebView* view, std::string label, std::string window_label, std::uint64_t id)
      : view_(view), label_(std::move(label)), window_label_(std::move(window_label)), id_(id) {}

  std::string uri() const override;
  Position position() const override;
  Size size() const override;

  WebKitWebView* view() const { return view_; }
  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }

 private:
  friend class WindowRegistry;
  WebKitWebView* view_;  // not a reference of ours: the window owns its web view
  std::string label_;
  std::string window_label_;
  std::uint64_t id_;
};

class WindowRecord final : public WindowQueries {
 public:
  WindowRecord(GtkWindow* window, std::string label) : window_(window), label_(std::move(label)) {}

  std::string title() const override;
  double scale_factor() const override;
  Position inner_position() const override;
  Position outer_position() const override;
  Size inner_size() const override;
  Size outer_size() const override;
  bool is_fullscreen() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_visible() const override;
  Theme theme() const override;
  std::optional<Monitor> current_monitor() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> available_monitors() const override;
  std::vector<WebView> webviews() const override;
  void toggle_maximize() const override;
  bool observe(WindowObserver observer) const override;

  GtkWindow* window() const { return window_; }
  const std::string& label() const { return label_; }

 private:
  friend class WindowRegistry;
  GtkWindow* window_;  // owned by the toolkit until it is destroyed
  std::string label_;
  std::vector<std::shared_ptr<WebViewRecord>> webviews_;
};

class WindowRegistry {
 public:
  bool contains(std::string_view label) const { return find(label) != nullptr; }
  bool empty() const { return windows_.empty(); }

  // Adds a window (its label unused so far) and, to a window, a web view of it.
  WindowRecord& add_window(GtkWindow* window, std::string label);
  const WebViewRecord& add_webview(WindowRecord& window, WebKitWebView* view, std::string label);
  // Removes the window and its web views; their handles stop answering.
  void remove_window(std::string_view label);

  std::optional<Window> window(std::string_view label) const;
  std::vector<Window> windows() const;  // in the order they were opened
  std::optional<WebView> webview(const WebKitWebView* view) const;
  std::optional<WebView> webview(std::string_view label) const;
  // The toolkit window of the first open window, or null.
  GtkWindow* first_window() const;

 private:
  const std::shared_ptr<WindowRecord>* find(std::string_view label) const;
  std::vector<std::shared_ptr<WindowRecord>> windows_;
  std::uint64_t next_webview_id_ = 1;
};

Window window_handle(const std::shared_ptr<WindowRecord>& record);
WebView webview_handle(const std::shared_ptr<WebViewRecord>& record, const std::string& window);

}  // namespace shell::detail
