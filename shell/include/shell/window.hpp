// Windows with a web view: described as plain values, built by the running application, and
// reached afterwards through handles that query the live window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace shell {

// A page of the web: an absolute URL, already parsed and serialized.
struct RemotePage {
  std::string url;
};

// A page of the embedded assets, as a path relative to the root of the local scheme, e.g.
// "index.html".
struct LocalPage {
  std::string path;
};

using Page = std::variant<RemotePage, LocalPage>;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};

enum class ScriptFrames { kTopFrameOnly, kAllFrames };
enum class ScriptTime { kDocumentStart, kDocumentEnd };

// A script that the web view injects into documents before (or after) the document's own
// scripts, on every load: the first one, reloads and navigations alike.
struct InitScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::kTopFrameOnly;
  ScriptTime time = ScriptTime::kDocumentStart;
};

struct WindowDescription {
  std::string label;  // unique among the application's windows
  Page page;
  std::string title;
  Size inner_size{800, 600};           // size of the content area when not maximised
  std::optional<Size> min_inner_size;  // enforced by the toolkit and announced to the WM
  bool maximized = false;              // maximised as soon as the toolkit is next idle
  std::vector<InitScript> init_scripts;
};

class WebView;

// What the application knows of one live window; the core implements it over the toolkit's
// window, tests give their own. Queried on the main thread only.
class WindowQueries {
 public:
  virtual ~WindowQueries() = default;
  virtual std::string title() const = 0;
  virtual Size inner_size() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_visible() const = 0;
  virtual std::vector<WebView> webviews() const = 0;
};

// What the application knows of one live web view.
class WebViewQueries {
 public:
  virtual ~WebViewQueries() = default;
  virtual std::string uri() const = 0;
};

// A window of the application, by label. The handle may outlive the window: once the window is
// closed, is_open() is false and every query answers nothing.
class Window {
 public:
  Window() = default;
  // A handle that names a window without reaching it (no queries answer).
  explicit Window(std::string label) : label_(std::move(label)) {}
  Window(std::string label, std::weak_ptr<const WindowQueries> live)
      : label_(std::move(label)), live_(std::move(live)) {}

  const std::string& label() const { return label_; }
  bool is_open() const { return !live_.expired(); }

  std::optional<std::string> title() const { return ask(&WindowQueries::title); }
  std::optional<Size> inner_size() const { return ask(&WindowQueries::inner_size); }
  std::optional<bool> is_maximized() const { return ask(&WindowQueries::is_maximized); }
  std::optional<bool> is_visible() const { return ask(&WindowQueries::is_visible); }
  // The window's web views; none once it is closed.
  std::vector<WebView> webviews() const;

 private:
  template <class R>
  std::optional<R> ask(R (WindowQueries::*query)() const) const {
    if (auto live = live_.lock()) return ((*live).*query)();
    return std::nullopt;
  }
  std::string label_;
  std::weak_ptr<const WindowQueries> live_;
};

// A web view of the application: its label, the label of its window, and an identifier that
// no other web view of the run carries. Like Window, it may outlive the web view.
class WebView {
 public:
  WebView() = default;
  explicit WebView(std::string label) : label_(label), window_label_(std::move(label)) {}
  WebView(std::string label, std::string window_label, std::uint64_t id,
          std::weak_ptr<const WebViewQueries> live)
      : label_(std::move(label)),
        window_label_(std::move(window_label)),
        id_(id),
        live_(std::move(live)) {}

  const std::string& label() const { return label_; }
  const std::string& window_label() const { return window_label_; }
  // 0 for a handle that reaches no web view.
  std::uint64_t id() const { return id_; }
  bool is_open() const { return !live_.expired(); }
  // The address of the page it shows; nothing once it is gone.
  std::optional<std::string> uri() const {
    if (auto live = live_.lock()) return live->uri();
    return std::nullopt;
  }

 private:
  std::string label_;
  std::string window_label_;
  std::uint64_t id_ = 0;
  std::weak_ptr<const WebViewQueries> live_;
};

inline std::vector<WebView> Window::webviews() const {
  if (auto live = live_.lock()) return live->webviews();
  return {};
}

}  // namespace shell
