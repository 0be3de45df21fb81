// Windows with a web view: described as plain values, built by the running application, and
// reached afterwards through handles that query the live window.
#pragma once

#include <cstdint>
#include <functional>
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

// What the window does around its page, beyond what the engine does by itself. Everything is
// off by default; a program switches on what its window should do.
struct DesktopBehaviour {
  // The top-level frame shows only pages the access policy admits in this window, local pages,
  // the origin of the window's own page and `extra_top_origins`. Any other top-level navigation
  // (link, form, script, a frame's target=_top, each redirect step) is not followed; when it
  // followed a user's click or key press in a document of an admitted origin, the address goes
  // to the desktop's browser instead. Frames inside the page navigate as the engine decides.
  bool guard_top_navigation = false;
  // Plain https origins (e.g. "https://login.example.org") that the top-level frame may show
  // as well, e.g. a sign-in provider. They get no page-API rights from this.
  std::vector<std::string> extra_top_origins;
  // New-window requests for http(s) addresses and navigations to mailto:, tel:, sms: and
  // `outside_schemes` addresses go to the desktop's opener, only when a document of an admitted
  // origin or one of the window's own pages asked for them after a user's action, and at most a
  // few a second; addresses of any other scheme go nowhere. The context menu offers "Open Link
  // in Browser" instead of new windows; Alt+Left / Alt+Right go back / forward.
  bool links_to_desktop = false;
  // Further schemes (lower case, e.g. "magnet") whose addresses links_to_desktop hands out too;
  // schemes the engine shows itself are never handed out.
  std::vector<std::string> outside_schemes;
  // Downloads from admitted documents after a user's action are saved in the download folder
  // under a fresh name, with a bar over the page; every other download is cancelled.
  bool managed_downloads = false;
  // Notifications granted to admitted pages, camera and microphone asked of the user, every
  // other permission request denied.
  bool permission_policy = false;
  // Files dragged onto the web view from outside never navigate it and never reach the
  // engine's own drop handling: the pages of that web view get the events drag://enter
  // ({paths, position}), drag://over ({position}, at most one per frame), drag://drop
  // ({paths, position}) and drag://leave, with local paths and positions in the web view's
  // coordinates. Text and links dragged within the page are the engine's as before.
  bool file_drops = false;
  // A web process that crashed or was killed: the page is reloaded once; a second end within a
  // minute shows a page of the shell's that says so, with a Reload button.
  bool recover_web_process = false;
  // A failed top-level load (no network, unknown host, refused, TLS error) shows a page of the
  // shell's, in the languages of the application's own-page texts (AppContext::own_pages), that
  // says what happened and offers Retry; it retries by itself when the system reports the network
  // back. TLS errors are never bypassed.
  bool load_failure_page = false;
  // F5 and Ctrl+R reload, Ctrl+Shift+R (and Shift+F5) reload bypassing the cache; Ctrl+plus,
  // Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom, the level kept across starts in the file
  // "zoom-level" of the application's data folder; Ctrl+Q closes the window.
  bool desktop_keys = false;
  // Ctrl+F (F3, Ctrl+G) opens a find bar at the top of the window: found as typed, "n of m",
  // Enter / Shift+Enter (F3 / Shift+F3, Ctrl+G / Ctrl+Shift+G) to the next / previous match,
  // Esc closes it and gives the keyboard back to the page.
  bool find_in_page = false;
  // Ctrl+P opens the desktop's print dialog for the page; so does window.print() when it follows
  // the user's key or button press in a document of an admitted origin under an admitted
  // top-level document (once for that press); any other print request is ignored.
  bool printing = false;
  // Spelling checked in text fields and editable areas, in the languages of the user's locale
  // and English, with corrections in the context menu; off when the system has no dictionary.
  bool spell_checking = false;
  // F11 puts the window in full screen and back, Esc takes it out; the page's Fullscreen API
  // works beside it.
  bool fullscreen_keys = false;
  // A zoom change shows the new level ("125 %") over the page for about a second.
  bool zoom_indicator = false;
  // Restored from maximised (or full screen), the window takes the size and place it last had
  // restored, kept in the file "window-geometry" of the application's data folder, written when
  // the window goes; a kept size larger than the screen is made to fit it.
  bool remember_size = false;
  // For the developers of the pages only: the engine's inspector (F12, Ctrl+Shift+I, "Inspect
  // Element" in the context menu) in a window of its own, and the console messages of every
  // frame on standard error with the frame's origin, escaped, cut and limited in rate.
  bool developer_tools = false;
  // The engine's context-menu items get the application's labels in the user's language (the
  // engine has no translation in some languages, Persian among them) wherever its catalogue
  // translates them; the spelling suggestions and the window's own items stay as they are.
  bool context_menu_labels = false;
  // When the desktop cannot open what the window hands it (a link, a mail address, a download's
  // Open or Show in folder: xdg-open is missing or ends with a failure), a bar at the top of the
  // page says so in plain words; one such bar at a time.
  bool opener_failure_bar = false;
  // "About" (the application's name, version, identifier, licence and page) and "Keyboard
  // Shortcuts" (every key of the window; also Ctrl+?) at the end of the page's context menu.
  bool about_and_shortcuts = false;
  // What the behaviours did (a web process that ended and why, failed loads with their kind and
  // host, refused navigations and downloads with their origin, failed downloads, permission
  // decisions, the desktop's opener failing) goes to the application's log,
  // $XDG_STATE_HOME/<identifier>/logs/<identifier>.log, one escaped line each; warnings also to
  // standard error.
  bool event_log = false;
};

struct WindowDescription {
  std::string label;  // unique among the application's windows
  Page page;
  std::string title;
  Size inner_size{800, 600};           // size of the content area when not maximised
  std::optional<Size> min_inner_size;  // enforced by the toolkit and announced to the WM
  bool maximized = false;              // maximised as soon as the toolkit is next idle
  std::vector<InitScript> init_scripts;
  DesktopBehaviour desktop;  // all off unless the program switches it on
};

class WebView;

// A display of the desktop, in physical pixels on the virtual screen that spans all displays.
struct Monitor {
  std::optional<std::string> name;  // the output's name, when the system gives one
  Position position;
  Size size;
  Position work_area_position;  // the part that panels and docks leave free
  Size work_area_size;
  double scale_factor = 1;
  bool operator==(const Monitor&) const = default;
};

enum class Theme { kLight, kDark };

// What a window shows the desktop at one moment. After each change (at most one a frame) the
// window hands its observers a new snapshot; positions and sizes are physical pixels, as in
// WindowQueries.
struct WindowChange {
  Size inner_size;          // the content area
  Position outer_position;  // the framed window
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  int scale_factor = 1;
  Theme theme = Theme::kLight;
  bool operator==(const WindowChange&) const = default;
};

// Called on the main thread with each new snapshot of the window it observes.
using WindowObserver = std::function<void(const WindowChange& now)>;

// What the application knows of one live window; the core implements it over the toolkit's
// window, tests give their own. Queried on the main thread only; every answer is read from the
// toolkit when asked, never kept. Positions and sizes are physical pixels, as the window
// manager sees them (the toolkit's logical pixels times the scale factor).
class WindowQueries {
 public:
  virtual ~WindowQueries() = default;
  virtual std::string title() const = 0;
  virtual double scale_factor() const = 0;
  // The content area (without the window manager's frame) and the whole framed window.
  virtual Position inner_position() const = 0;
  virtual Position outer_position() const = 0;
  virtual Size inner_size() const = 0;
  virtual Size outer_size() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_visible() const = 0;
  virtual Theme theme() const = 0;
  // The monitor that shows most of the window, the primary one, and all of them; none when the
  // system does not say.
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::vector<WebView> webviews() const = 0;
  // Asks the window manager to maximise a restored window, or to restore a maximised one. The
  // change arrives later, when the window manager has made it.
  virtual void toggle_maximize() const = 0;
  // Calls `observer` with every later snapshot of the window until the window is destroyed.
  // False when the window publishes none.
  // By value: a window that takes the observer keeps it.
  virtual bool observe(
      WindowObserver observer) const {  // NOLINT(performance-unnecessary-value-param)
    (void)observer;
    return false;
  }
};

// What the application knows of one live web view.
class WebViewQueries {
 public:
  virtual ~WebViewQueries() = default;
  virtual std::string uri() const = 0;
  // Where the web view sits inside its window's content area, and its size; physical pixels.
  virtual Position position() const = 0;
  virtual Size size() const = 0;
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
  std::optional<double> scale_factor() const { return ask(&WindowQueries::scale_factor); }
  std::optional<Position> inner_position() const { return ask(&WindowQueries::inner_position); }
  std::optional<Position> outer_position() const { return ask(&WindowQueries::outer_position); }
  std::optional<Size> inner_size() const { return ask(&WindowQueries::inner_size); }
  std::optional<Size> outer_size() const { return ask(&WindowQueries::outer_size); }
  std::optional<bool> is_fullscreen() const { return ask(&WindowQueries::is_fullscreen); }
  std::optional<bool> is_minimized() const { return ask(&WindowQueries::is_minimized); }
  std::optional<bool> is_maximized() const { return ask(&WindowQueries::is_maximized); }
  std::optional<bool> is_focused() const { return ask(&WindowQueries::is_focused); }
  std::optional<bool> is_decorated() const { return ask(&WindowQueries::is_decorated); }
  std::optional<bool> is_resizable() const { return ask(&WindowQueries::is_resizable); }
  std::optional<bool> is_visible() const { return ask(&WindowQueries::is_visible); }
  std::optional<Theme> theme() const { return ask(&WindowQueries::theme); }
  std::optional<std::optional<Monitor>> current_monitor() const {
    return ask(&WindowQueries::current_monitor);
  }
  std::optional<std::optional<Monitor>> primary_monitor() const {
    return ask(&WindowQueries::primary_monitor);
  }
  std::optional<std::vector<Monitor>> available_monitors() const {
    return ask(&WindowQueries::available_monitors);
  }
  // False when the window is gone.
  bool toggle_maximize() const {
    auto live = live_.lock();
    if (live) live->toggle_maximize();
    return live != nullptr;
  }
  // Calls `observer` with every later snapshot of the window, from the next change on, until the
  // window is destroyed. False when the window is gone.
  bool observe(WindowObserver observer) const {
    auto live = live_.lock();
    return live != nullptr && live->observe(std::move(observer));
  }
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
  std::optional<Position> position() const {
    if (auto live = live_.lock()) return live->position();
    return std::nullopt;
  }
  std::optional<Size> size() const {
    if (auto live = live_.lock()) return live->size();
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
