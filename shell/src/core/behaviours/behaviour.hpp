// Internal: the desktop behaviours of a window around its web view (see README.md). Each is one
// file of this folder with one install function over the web view's BehaviourContext; the table
// in table.cpp installs those that the window's DesktopBehaviour switches on.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app_impl.hpp"
#include "event_log.hpp"
#include "shell/window.hpp"
#include "window_changes.hpp"

namespace shell::detail {

// At most `capacity` hand-outs at once, one more for every `refill_us` that passes: a page
// cannot open a run of browser tabs or mail windows, even with the user clicking.
class HandOutLimiter {
 public:
  bool take(std::int64_t now_us);

 private:
  static constexpr double kCapacity = 2;
  static constexpr std::int64_t kRefillUs = 1'000'000;
  double tokens_ = kCapacity;
  std::int64_t last_us_ = 0;
};

// A key or button press of the user in the web view: when the display server reported it, and
// the documents it reached as each of them told it (frame_input.js: only the engine's trusted
// events count, and the origin is read in the behaviours' script world, where page script cannot
// change it). A press that no document told of (one the window took for itself, or one in a
// frame that runs no script) reached a document that cannot be told.
struct UserPress {
  std::uint64_t serial = 0;
  std::int64_t at_us = 0;  // monotonic microseconds
  bool key = false;        // a key press (else a button or a touch)
  std::vector<std::string> origins;
  unsigned downloads = 0;  // downloads allowed for it so far (downloads.cpp)
};

// What the behaviours know of one web view and its window. Made once per web view, on the main
// thread, before its first load, when the window switches any behaviour on; it lives as long as
// the web view, and so does everything a behaviour keeps.
struct BehaviourContext {
  App::Impl* app = nullptr;
  GtkWindow* window = nullptr;  // owns the web view
  WebKitWebView* view = nullptr;
  WebView handle;
  DesktopBehaviour options;  // extra top-level origins as serialized origins
  // The publisher of the window's changes (size, position, state, focus, scale, theme).
  WindowChanges* changes = nullptr;
  // The widget the window holds: the web view, or a container around it that a behaviour put
  // there while it was installed (the download bar's overlay).
  GtkWidget* content = nullptr;
  std::string start_origin;   // origin of the page the window was opened on
  std::string start_address;  // and its address
  HandOutLimiter limiter;
  // When the user last pressed a key or a button in the web view (monotonic microseconds; 0:
  // never). These come from the display server: page script cannot make them.
  std::int64_t last_user_input_us = 0;
  // The user's last few presses, the latest last (see UserPress).
  std::deque<UserPress> presses;
  std::uint64_t press_serial = 0;
  static constexpr std::size_t kKeptPresses = 8;
  static constexpr std::size_t kMaxPressOrigins = 4;
  // How long an engine may count a user's press as the gesture behind what a document asks for
  // (its transient activation lasts this long).
  static constexpr std::int64_t kGestureSpanUs = 5'000'000;

  // Whether the access policy gives documents of `origin` any rights in this web view.
  bool admitted(std::string_view origin) const;
  // Whether the top-level frame may show a document of `origin`: an admitted or local one, the
  // window's own page's, or one of the extra top-level origins.
  bool may_show_on_top(std::string_view origin) const;
  // Whether a document of `origin` may hand addresses to the desktop: an admitted one, or one of
  // the window's own pages (local pages, the page it opened on).
  bool may_hand_out(std::string_view origin) const;
  // A user's key or button press in the web view within the last `window_us`.
  bool user_acted_within(std::int64_t window_us) const;

  using OriginTest = bool (BehaviourContext::*)(std::string_view) const;
  // The user's last press when it came within the last `within_us` and reached documents only
  // of origins that `allowed` takes; null otherwise. A key press that no document told of (a
  // key the window took) does not count; a button press that none told of is one whose
  // document cannot be told, and allows nothing.
  UserPress* last_press_in(OriginTest allowed, std::int64_t within_us);
  // Whether a gesture of the user that the engine reports stands for a document that `allowed`
  // takes, when nothing else tells which document asked: the last press (within
  // kGestureSpanUs) reached only such documents, and no press of that span reached another (a
  // document the user pressed in a moment before keeps the gesture for a while, and may use it
  // when the user has moved on to the panel).
  bool gesture_in(OriginTest allowed);
  // A document of `origin` told of the user's latest press (frame_input.js).
  void press_reached(std::string_view origin);
  // The display server reported a press in the web view.
  void pressed(bool key);

  // Reloads the top-level document, or loads the window's first page instead when the top-level
  // document is not one the window may show (an about:blank that a page left it on, say).
  void reload(bool bypass_cache);
  // The origin of a document at `address` as the engine records it: the local scheme's pages
  // have the local origin ("null" when the address does not parse).
  std::string document_origin(std::string_view address) const;
};

// Makes the context of a new window's web view and installs, in the table's order, each
// behaviour that `description.desktop` switches on; `address` is the window's first page.
// Returns the widget the window is to hold (the web view, or a container around it).
GtkWidget* install_desktop_behaviours(App::Impl& app, GtkWindow* window, WebKitWebView* view,
                                      const WebView& handle, const WindowDescription& description,
                                      std::string_view address);

// The context of `view`; null for a web view whose window switched no behaviour on.
BehaviourContext* behaviour_context(WebKitWebView* view);
// Makes the context of `view`, kept as its record (install_desktop_behaviours).
BehaviourContext& attach_behaviour_context(App::Impl& app, GtkWindow* window, WebKitWebView* view,
                                           const WebView& handle,
                                           const WindowDescription& description,
                                           std::string_view address);

// The install functions, one per DesktopBehaviour flag (table.cpp), each in its own file.
void install_navigation_guard(BehaviourContext& context);      // navigation.cpp
void install_links_to_desktop(BehaviourContext& context);      // navigation.cpp
void install_permission_policy(BehaviourContext& context);     // permissions.cpp
void install_file_drops(BehaviourContext& context);            // drops.cpp
void install_web_process_recovery(BehaviourContext& context);  // web_process.cpp
void install_load_failure_page(BehaviourContext& context);     // load_failure.cpp
void install_desktop_keys(BehaviourContext& context);          // keys.cpp
void install_managed_downloads(BehaviourContext& context);     // downloads.cpp
void install_find_bar(BehaviourContext& context);              // find_bar.cpp
void install_printing(BehaviourContext& context);              // printing.cpp
void install_spell_checking(BehaviourContext& context);        // spell_checking.cpp
void install_fullscreen_keys(BehaviourContext& context);       // fullscreen.cpp
void install_zoom_overlay(BehaviourContext& context);          // zoom_overlay.cpp
void install_window_size_memory(BehaviourContext& context);    // window_size.cpp
void install_developer_tools(BehaviourContext& context);       // developer_tools.cpp
void install_opener_failure_bar(BehaviourContext& context);    // desktop_opener.cpp
void install_about_and_shortcuts(BehaviourContext& context);   // about.cpp
void install_context_menu_labels(BehaviourContext& context);   // context_menu_labels.cpp

// Helpers of the behaviours (behaviour.cpp).

// The serialized origin of an address ("null" when it has none or does not parse).
std::string origin_of(std::string_view address);
// The origin of the document that made a request, from its Referer header; empty when the
// request carries none (a no-referrer policy, or a request the engine made by itself).
std::string requester_origin(WebKitURIRequest* request);

// A line in the application's log, when the window keeps one (DesktopBehaviour::event_log);
// warnings also go to standard error. Values are escaped and cut by the log itself; never give
// one a cookie, a token, a call's arguments or spoken text (an address's origin, not the
// address).
void log_info(const BehaviourContext& context, std::string_view event,
              std::initializer_list<LogField> fields);
void log_warning(const BehaviourContext& context, std::string_view event,
                 std::initializer_list<LogField> fields);

// What the desktop's opener is handed, for the words of its failure.
enum class Handed { kLink, kFile, kFolder };

// A key press as a window's shortcut: its key value, lower case, read from the first keyboard
// layout when the active one is another (on a Persian layout, Ctrl+F is the key that is F in
// the first layout, as browsers do), and whether Control, Shift or another modifier (Alt,
// Super, ...) was down.
struct Shortcut {
  guint keyval = 0;
  bool control = false;
  bool shift = false;
  bool other = false;
};
Shortcut shortcut_of(const GdkEventKey* event);

// `number` in the digits of the user's language ("۱۲۵" in Persian), as the C library's locale
// writes them.
std::string localized_number(unsigned number);

// Starts the desktop's opener (`xdg-open <argument>`) for `view`'s window by program name with an
// argument list, and watches its end without waiting for it: when it is missing or ends with a
// failure, the window's bar says so (DesktopBehaviour::opener_failure_bar) and the log notes it
// (desktop_opener.cpp). False when it could not be started.
bool hand_to_desktop(WebKitWebView* view, const std::string& argument, Handed what);

}  // namespace shell::detail
